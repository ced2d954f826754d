// The message box the saying is shown in, in the program's own words: the
// system's message box on Windows, a small X11 box of our own elsewhere.
// One implementation per OS (box-posix.cc, box-win32.cc).
#pragma once

#include <memory>
#include <string>

namespace platform {

enum class BoxResult {
  kConfirmed,  ///< the user dismissed the box
  kFailed,     ///< the box could not be shown (no display, no X library)
  kTakenDown,  ///< TakeDown closed it, or kept it from coming up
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

  /// Makes a shown box go away without the user's confirmation, or keeps one
  /// that is still to come up from showing. Returns at once; a box that is
  /// just coming up may be missed, so the caller repeats it until Show has
  /// returned.
  virtual void TakeDown() = 0;
};

/// The system's box, one per run.
std::unique_ptr<Box> NewSystemBox();

/// text converted from the OEM code page to the ANSI one, byte for byte;
/// CR and LF stay. Where the sayings file is already in the display's
/// encoding (UTF-8 on POSIX) the text comes back unchanged.
std::string OemToAnsi(const std::string& text);

}  // namespace platform
