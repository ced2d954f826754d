// The box's own window on an open X display, where the desktop's dialog is
// not to be had: layout, drawing and its events.
#pragma once

#include <functional>
#include <string>

#include "box_helper/x11.h"

namespace box_helper {

/// Shows text (lines end in CR LF, a lone CR or LF) under caption in a
/// window of our own on display, calls up once the window is mapped and
/// runs it until the user dismisses it: true then. False when no font is to
/// be had. A broken connection ends the process through LoadX's lost.
bool RunBoxWindow(const XApi& x, Display* display, const std::string& text,
                  const std::string& caption, const std::function<void()>& up);

}  // namespace box_helper
