// The desktop's own dialog (GTK 3), run in a child process of the helper.
#pragma once

#include <string>

namespace box_helper {

/// How the dialog's process ends, where it has not been ended.
inline constexpr int kGtkExitConfirmed = 0;
inline constexpr int kGtkExitOther = 2;      ///< a fault of its own
inline constexpr int kGtkExitNoToolkit = 3;  ///< no libgtk-3.so.0
inline constexpr int kGtkExitNoDisplay = 4;  ///< GTK opened no display

/// Shows text (UTF-8, lines ending in LF) under caption in GTK's message
/// dialog on the display GDK_BACKEND names, writes helper_word::kUp to fd
/// `to` once it is mapped and kConfirmed when the user confirms it, and
/// ends the process.
[[noreturn]] void RunGtkDialog(int to, const std::string& caption,
                               const std::string& text);

}  // namespace box_helper
