// The desktop's own dialog (GTK 3, where the desktop has it), shown by the
// helper program beside ours (gtk_helper-posix.cc) in a process of its own,
// which the box thread watches and ends for the take-down. Only *-posix.cc
// files include this header.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/box/fd-posix.h"
#include "present/box.h"

namespace platform {

enum class DesktopBackend {
  kWayland,  ///< the compositor WAYLAND_DISPLAY names
  kX11,      ///< the X display DISPLAY names, which has answered a look
};

/// Shows text (lines end in CR LF) under caption in the desktop's dialog
/// and runs it until it is confirmed (*result kConfirmed), wake_fd turns
/// readable or taking_down is set (kTakenDown; the helper is ended), or the
/// display goes away under it (kFailed, *trouble kConnectionLost). Calls
/// came_up once it is on the screen, and closes first_look then.
///
/// False when there is no such dialog to be had here: no helper beside the
/// program, no GTK, GTK could not open the display, or for kWayland no
/// compositor answering in time. The caller's own box is then the one.
bool ShowDesktopBox(DesktopBackend backend, const std::string& text,
                    const std::string& caption, int wake_fd,
                    const std::atomic<bool>& taking_down,
                    const std::function<void()>& came_up, Fd* first_look,
                    present::BoxResult* result, present::BoxTrouble* trouble);

}  // namespace platform
