// A first look at an X server, with a deadline, before Xlib connects: Xlib
// would wait without end for a server that takes the connection and then
// says nothing.
#pragma once

#include "platform/box/fd-posix.h"
#include "platform/text/display_name.h"

namespace platform {

enum class ProbeResult {
  kAnswers,       ///< the server answered a connection set-up
  kNoServer,      ///< nothing takes the connection
  kNotAnswering,  ///< connected, or connecting, without an answer in time
  kWoken,         ///< wake_fd turned readable first
  kRefused,       ///< the server refused the connection Xlib would make
};

/// Connects to address (its local socket, or its TCP port), sends an X
/// connection set-up with the authorisation Xlib would send, and waits up to
/// timeout_ms for the first byte of the server's answer, or until wake_fd
/// (if not -1) turns readable. An
/// address of a form it does not look into counts as answering: Xlib then
/// decides.
///
/// A server resets, or with -terminate ends, when its last client goes, so
/// the connection that answered is handed over in *answered (else it holds
/// none), to be closed only once Xlib has a connection of its own.
ProbeResult ProbeDisplay(const DisplayAddress& address, int wake_fd,
                         int timeout_ms, Fd* answered);

}  // namespace platform
