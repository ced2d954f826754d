// The box's window on an open X display: layout, drawing and its events.
// Only *-posix.cc files include this header.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/box/x11.h"
#include "present/box.h"

namespace platform {

using present::BoxResult;
using present::BoxTrouble;

/// Shows text (lines end in CR LF) under caption in a window of our own on
/// display, and runs it until the user dismisses it (kConfirmed), wake_fd
/// turns readable or taking_down is set (kTakenDown), or no font is to be
/// had or the connection breaks (kFailed, with *trouble set). Calls
/// came_up once the window is mapped. Closes display before it returns.
BoxResult RunBoxWindow(const XApi& x, Display* display, const std::string& text,
                       const std::string& caption, int wake_fd,
                       const std::atomic<bool>& taking_down,
                       const std::function<void()>& came_up,
                       BoxTrouble* trouble);

}  // namespace platform
