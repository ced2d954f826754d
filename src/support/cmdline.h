// The Windows command-line rule the program's runtime has always followed,
// shared by the program and the small programs that start it or wait for
// another, so that each skips its own name exactly as the program would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

/// Splits a Windows command line into arguments the way the program's
/// runtime always has: blanks and control bytes (1 to 32) separate, a double
/// quote opens a piece that runs to the next one or to the end and may hold
/// blanks, quotes are dropped, backslashes are ordinary bytes, and pairs of
/// quotes at the start of an argument are skipped, so "" alone is no argument.
/// A NUL ends the line. The first argument, the program's own name, is not
/// returned.
std::vector<std::string> SplitCommandLine(std::string_view line);

// The rule itself, on NUL-ended text of bytes or of wide characters, with no
// C++ library, for the small Windows programs as much as for the splitter.

template <typename Char>
constexpr bool IsArgumentSeparator(Char c) {
  return c >= 1 && c <= 32;
}

/// Where the next argument starts: past separators and the pairs of quotes
/// before it. At the NUL when no argument is left.
template <typename Char>
const Char* SkipToArgument(const Char* p) {
  for (;;) {
    while (IsArgumentSeparator(*p)) ++p;
    if (p[0] != '"' || p[1] != '"') return p;
    p += 2;
  }
}

/// Reads the argument that starts at p, giving each of its characters (the
/// quotes dropped) to put; returns where it ends.
template <typename Char, typename Put>
const Char* TakeArgument(const Char* p, Put&& put) {
  bool quoted = false;
  for (; *p != '\0'; ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else if (!quoted && IsArgumentSeparator(*p)) {
      break;
    } else {
      put(*p);
    }
  }
  return p;
}

/// What follows the program's own name on its command line, as given: the
/// arguments a program started with "<another name> <tail>" receives are
/// those this line gives.
template <typename Char>
const Char* CommandTail(const Char* line) {
  const Char* p = SkipToArgument(line);
  p = TakeArgument(p, [](Char) {});
  while (IsArgumentSeparator(*p)) ++p;
  return p;
}

}  // namespace support
