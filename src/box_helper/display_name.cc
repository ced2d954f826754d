#include "box_helper/display_name.h"

namespace box_helper {
namespace {

// Digits only, at least one, no larger than a port leaves room for.
bool ParseNumber(std::string_view digits, int* value) {
  if (digits.empty() || digits.size() > 5) return false;
  int n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > 65535 - 6000) return false;
  *value = n;
  return true;
}

}  // namespace

DisplayAddress ParseDisplayName(std::string_view name) {
  DisplayAddress none;
  // A socket's own path (as some systems' launchers set) is Xlib's alone.
  if (name.empty() || name.front() == '/') return none;
  const std::size_t colon = name.rfind(':');
  if (colon == std::string_view::npos) return none;
  std::string_view before = name.substr(0, colon);
  std::string_view after = name.substr(colon + 1);
  // "host::0" is DECnet.
  if (!before.empty() && before.back() == ':' && before.front() != '[') {
    return none;
  }
  const std::size_t dot = after.find('.');
  int screen = 0;
  if (dot != std::string_view::npos &&
      !ParseNumber(after.substr(dot + 1), &screen)) {
    return none;
  }
  DisplayAddress address;
  if (!ParseNumber(after.substr(0, dot), &address.number)) return none;

  std::string_view protocol;
  if (const std::size_t slash = before.find('/');
      slash != std::string_view::npos) {
    protocol = before.substr(0, slash);
    before = before.substr(slash + 1);
  }
  if (before.size() >= 2 && before.front() == '[' && before.back() == ']') {
    before = before.substr(1, before.size() - 2);
  }
  if (protocol == "unix" ||
      (protocol.empty() && (before.empty() || before == "unix"))) {
    address.kind = DisplayAddress::Kind::kLocal;
    return address;
  }
  if (!protocol.empty() && protocol != "tcp" && protocol != "inet" &&
      protocol != "inet6") {
    return none;
  }
  address.kind = DisplayAddress::Kind::kTcp;
  address.host = before.empty() ? "localhost" : std::string(before);
  return address;
}

}  // namespace box_helper
