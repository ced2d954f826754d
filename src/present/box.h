// The message box the saying is shown in, as the box flow sees it. The
// system's box implements it (platform/box/), tests give fakes.
#pragma once

#include <atomic>
#include <string>

#include "present/encoding.h"

namespace present {

enum class BoxResult {
  kConfirmed,  ///< the user dismissed the box
  kFailed,     ///< the box could not be shown (no display, no X library)
  kTakenDown,  ///< TakeDown closed it, or kept it from coming up
};

/// Why a box did not come up, or went away by itself.
enum class BoxTrouble {
  kNone,
  kNoDisplayNamed,   ///< neither an X display nor a compositor is named
  kNoDisplay,        ///< nothing takes the connection to the named display
  kNoCompositor,     ///< only a compositor is named, and nothing is there
  kNoDisplayEither,  ///< both are named, and neither is there
  kNoLibrary,        ///< neither the desktop's dialog nor libX11 is there
  kNoToolkit,        ///< only a compositor is named, and GTK 3 is missing
  kNotAnswering,     ///< the display or compositor does not answer
  kNotInTime,        ///< the display answered; the box was still coming up
  kRefused,          ///< the display refused the connection
  kNeverShown,       ///< the box was made but never came up on the screen
  kConnectionLost,   ///< the display went away while the box was up
  kHelperMissing,    ///< the box's helper program is not beside the program
  kHelperFailed,     ///< the helper could not be started (detail: OS code)
  kHelperSignal,     ///< the helper ended with a signal (detail: its number)
  kHelperExit,       ///< the helper ended without a word (detail: status)
  kHelperWrong,      ///< the helper said what the protocol does not allow
  kSystemCall,       ///< a call of the program's own failed (detail: OS code)
  kNoThread,         ///< the system gave the box no thread
  kOther,            ///< the window system refused the box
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

  /// text, in the sayings file's code page, in the one the box shows: on
  /// Windows from the OEM code page to the ANSI one, byte for byte, CR and
  /// LF unchanged. Where the sayings file is already in the display's
  /// encoding (UTF-8 on POSIX) it comes back as it is.
  virtual std::string OemToAnsi(const std::string& text) const { return text; }

  /// How the text for Show is encoded: kOem goes through OemToAnsi first;
  /// kUtf8 is shown as it is, as UTF-16 on Windows. Set before the box's
  /// thread starts.
  void set_encoding(Encoding encoding) { encoding_ = encoding; }
  Encoding encoding() const { return encoding_; }

  /// Makes a shown box go away without the user's confirmation. Sticky: a
  /// box that is still to come up goes down as soon as it does, or never
  /// comes up. Returns at once, from any thread.
  virtual void TakeDown() = 0;

  /// Why the last Show failed or ended by itself; kNone otherwise. Readable
  /// from any thread.
  BoxTrouble trouble() const { return trouble_.load(); }
  /// The number that goes with some troubles (an OS code, a signal, a
  /// status); 0 otherwise. Set before the trouble.
  int trouble_detail() const { return detail_.load(); }
  /// The name of the call that failed, for kSystemCall; nullptr otherwise.
  /// Set before the trouble.
  const char* trouble_call() const { return call_.load(); }

  /// True once Show has the box up and waits for the user.
  bool came_up() const { return came_up_.load(); }

 protected:
  void set_trouble(BoxTrouble why, int detail = 0, const char* call = nullptr) {
    detail_.store(detail);
    call_.store(call);
    trouble_.store(why);
  }
  void set_came_up() { came_up_.store(true); }

 private:
  std::atomic<BoxTrouble> trouble_{BoxTrouble::kNone};
  std::atomic<int> detail_{0};
  std::atomic<const char*> call_{nullptr};
  std::atomic<bool> came_up_{false};
  Encoding encoding_ = Encoding::kOem;
};

}  // namespace present
