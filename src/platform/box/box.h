// The system's message box: MessageBoxA on its thread on Windows
// (box-win32.cc); elsewhere the helper program sagelot32-box beside the
// program, which the box thread starts, watches and ends (box-posix.cc, and
// the helper itself in helper/).
#pragma once

#include <memory>
#include <string>

#include "platform/box/helper_protocol.h"
#include "present/box.h"

namespace platform {

/// The system's box, one per run.
std::unique_ptr<present::Box> NewSystemBox();

#ifndef _WIN32
/// The same with its helper at helper_path, which has up_ms to come up: for
/// tests.
std::unique_ptr<present::Box> NewSystemBox(const std::string& helper_path,
                                           int up_ms = kHelperUpMs);
#endif

}  // namespace platform
