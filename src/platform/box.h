// The message box the saying is shown in, in the program's own words: the
// system's message box on Windows, a small X11 box of our own elsewhere.
// One implementation per OS (box-posix.cc, box-win32.cc).
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace platform {

enum class BoxResult {
  kConfirmed,  ///< the user dismissed the box
  kFailed,     ///< the box could not be shown (no display, no X library)
  kTakenDown,  ///< TakeDown closed it, or kept it from coming up
};

/// Why a box did not come up, or went away by itself.
enum class BoxTrouble {
  kNone,
  kNoDisplay,       ///< no display named, or none there
  kNoLibrary,       ///< the X library is missing
  kNotAnswering,    ///< the display took the connection but did not answer
  kConnectionLost,  ///< the display went away while the box was up
  kOther,           ///< the window system refused the box
};

/// A box with the saying and one OK button. Show runs on the box's own
/// thread; TakeDown is called from another one.
class Box {
 public:
  virtual ~Box() = default;

  /// Shows text (lines end in CR LF) under caption, with an OK button, and
  /// blocks until the box is dismissed or taken down.
  virtual BoxResult Show(const std::string& text,
                         const std::string& caption) = 0;

  /// Makes a shown box go away without the user's confirmation. Sticky: a
  /// box that is still to come up goes down as soon as it does, or never
  /// comes up. Returns at once, from any thread.
  virtual void TakeDown() = 0;

  /// Why the last Show failed or ended by itself; kNone otherwise. Readable
  /// from any thread.
  BoxTrouble trouble() const { return trouble_.load(); }

  /// True once Show has the box up and waits for the user.
  bool came_up() const { return came_up_.load(); }

 protected:
  void set_trouble(BoxTrouble why) { trouble_.store(why); }
  void set_came_up() { came_up_.store(true); }

 private:
  std::atomic<BoxTrouble> trouble_{BoxTrouble::kNone};
  std::atomic<bool> came_up_{false};
};

/// The system's box, one per run.
std::unique_ptr<Box> NewSystemBox();

/// text converted from the OEM code page to the ANSI one, byte for byte;
/// CR and LF stay. Where the sayings file is already in the display's
/// encoding (UTF-8 on POSIX) the text comes back unchanged.
std::string OemToAnsi(const std::string& text);

}  // namespace platform
