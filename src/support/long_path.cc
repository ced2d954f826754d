#include "support/long_path.h"

#include "support/wtf8.h"

namespace support {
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

bool WideNameForOpen(std::string_view path, std::u16string* name) {
  constexpr std::size_t kMaxPath = 260;
  if (!Utf16FromWtf8(path, name)) return false;
  // The limit counts UTF-16 units, not bytes.
  if (name->size() >= kMaxPath) Utf16FromWtf8(ExtendedLengthPath(path), name);
  return true;
}

}  // namespace support
