// The authorisation an X client sends when it connects, found as Xlib finds
// it: so that the box's first look at a display is refused exactly where
// Xlib would be, and Xlib never meets a refusal (it writes the server's
// reason to standard error itself).
#pragma once

#include <sys/socket.h>

#include <string>

namespace box_helper {

struct XAuth {
  /// The protocol's name ("MIT-MAGIC-COOKIE-1") and its data; both empty
  /// when the user's authority file has nothing for the display.
  std::string name;
  std::string data;
  /// False when Xlib would send something a look cannot (a protocol that
  /// computes its data, or libXau missing): a refusal then says nothing.
  bool same_as_xlib = true;
};

/// What Xlib sends to the server at peer (a local socket, or TCP) for
/// display number.
XAuth FindXAuth(const sockaddr* peer, int number);

}  // namespace box_helper
