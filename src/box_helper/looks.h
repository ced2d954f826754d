// First looks at the displays the helper may use, each with a deadline,
// before a toolkit connects: GTK and Xlib would wait without end for a
// server that takes the connection and then says nothing.
#pragma once

#include <string>

#include "support/fd-posix.h"
#include "box_helper/display_name.h"

namespace box_helper {

enum class Look {
  kAnswers,       ///< the server answered
  kNoServer,      ///< nothing takes the connection
  kNotAnswering,  ///< it takes no connection now, or gave no answer in time
  kRefused,       ///< the X server refused the connection Xlib would make
};

/// Connects to an X display's address (its local socket, or its TCP port),
/// sends a connection set-up with the authorisation Xlib would send, and
/// waits up to timeout_ms for the first byte of the answer. An address of a
/// form it does not look into counts as answering: Xlib then decides.
///
/// A server resets, or with -terminate ends, when its last client goes, so
/// the connection that answered is handed over in *answered (else it holds
/// none), to be closed only once the box has a connection of its own.
Look LookAtDisplay(const DisplayAddress& address, int timeout_ms,
                   support::Fd* answered);

/// Connects to a Wayland compositor's socket at path and waits up to
/// timeout_ms for it to answer a wl_display.sync.
Look LookAtCompositor(const std::string& path, int timeout_ms);

}  // namespace box_helper
