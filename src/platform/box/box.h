// The system's message box: MessageBoxA on Windows (box-win32.cc), a small
// X11 box of our own elsewhere (box-posix.cc and the x11_* files here).
#pragma once

#include <memory>

#include "present/box.h"

namespace platform {

/// The system's box, one per run.
std::unique_ptr<present::Box> NewSystemBox();

}  // namespace platform
