// What the program and its dialog helper (gtk_helper-posix.cc) say to each
// other: bytes on the helper's descriptor 3, and its exit status.
#pragma once

namespace platform {

/// The helper's name, in the program's own folder.
inline constexpr char kHelperName[] = "sagelot32-box";

inline constexpr char kHelperUp = 'U';         ///< the dialog is on screen
inline constexpr char kHelperConfirmed = 'C';  ///< the user confirmed it

inline constexpr int kHelperExitConfirmed = 0;
inline constexpr int kHelperExitOther = 2;      ///< a fault of its own
inline constexpr int kHelperExitNoToolkit = 3;  ///< no libgtk-3.so.0
inline constexpr int kHelperExitNoDisplay = 4;  ///< GTK opened no display

}  // namespace platform
