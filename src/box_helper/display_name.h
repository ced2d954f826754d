// Where a display name (the DISPLAY variable) points, for the box's first
// look at the server before Xlib connects. No OS in here.
#pragma once

#include <string>
#include <string_view>

namespace box_helper {

struct DisplayAddress {
  enum class Kind {
    kUnknown,  ///< a form the box does not look into (Xlib still may)
    kLocal,    ///< the server's local socket, display `number`
    kTcp,      ///< TCP to `host`, port 6000 + `number`
  };
  Kind kind = Kind::kUnknown;
  std::string host;
  int number = 0;
};

/// [protocol/][host]:number[.screen], protocol one of tcp, inet, inet6 and
/// unix; an IPv6 host may stand in brackets. An empty host, or "unix", is
/// the local socket.
DisplayAddress ParseDisplayName(std::string_view name);

}  // namespace box_helper
