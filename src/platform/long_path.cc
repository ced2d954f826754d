#include "platform/long_path.h"

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string ExtendedLengthPath(std::string_view path) {
  std::string out;
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) {
    out = "\\\\?\\";
    out += path;
  } else if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
             path[2] != '?' && path[2] != '.') {
    out = "\\\\?\\UNC\\";
    out += path.substr(2);
  } else {
    return std::string(path);
  }
  // The extended form takes the path as it is: only backslashes separate.
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace platform
