// The rule for the extended-length ("\\?\") form of a Windows path, for any
// character type and without the C++ library, so that the small Windows
// programs and the program follow the same one.
#pragma once

#include <cstddef>

namespace support {

/// The limit of a classic Windows path, in UTF-16 units with the closing
/// NUL; a longer one opens only in its extended-length form.
inline constexpr std::size_t kMaxPath = 260;

/// How a path becomes extended-length: prefix goes before it in place of
/// its first skip units, and every '/' becomes '\'.
struct LongForm {
  const char* prefix;
  std::size_t skip;
};

/// The extended-length form of the n units at path: "C:\x" becomes
/// "\\?\C:\x" and "\\server\share\x" becomes "\\?\UNC\server\share\x". A
/// path already in that form, or a relative one, which has none, keeps
/// itself (an empty prefix).
template <class Char>
constexpr LongForm LongFormOf(const Char* path, std::size_t n) {
  const auto separator = [](Char c) {
    return c == Char('\\') || c == Char('/');
  };
  if (n >= 3 && path[1] == Char(':') && separator(path[2]))
    return {"\\\\?\\", 0};
  if (n >= 3 && separator(path[0]) && separator(path[1]) &&
      path[2] != Char('?') && path[2] != Char('.'))
    return {"\\\\?\\UNC\\", 2};
  return {"", 0};
}

}  // namespace support
