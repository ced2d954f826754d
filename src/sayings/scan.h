// The inner loops of the sayings reader: whole blocks are scanned for line
// ends and the end-of-data mark (Ctrl-Z) in one pass. Which bytes end a line
// is a parameter (LineEnds), the one place where the systems differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sayings {

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kEndOfData = '\x1a';  // Ctrl-Z

/// How the text is stored: bytes (UTF-8 or a code page), or the 16-bit
/// units of UTF-16 in either byte order. The line rules are the same in
/// units.
enum class Units : unsigned char { kBytes, kUtf16Le, kUtf16Be };

/// Which units end a line. A CR always does, and an LF right after it
/// belongs to the same line end; a bare LF ends one only where bare_lf is
/// set, and is an ordinary unit of the line otherwise. A line end is counted
/// at its first unit: the CR of a CR LF. In UTF-16 a byte left over at the
/// end of the data is a unit of the line.
struct LineEnds {
  bool bare_lf = false;
  Units units = Units::kBytes;
};

/// Bytes in one unit: 1, or 2 in UTF-16.
inline constexpr std::size_t UnitSize(LineEnds rules) {
  return rules.units == Units::kBytes ? 1 : 2;
}

/// The unit at p, which holds UnitSize(rules) bytes.
inline unsigned UnitAt(const char* p, LineEnds rules) {
  const auto b0 = static_cast<unsigned char>(p[0]);
  if (rules.units == Units::kBytes) return b0;
  const auto b1 = static_cast<unsigned char>(p[1]);
  return rules.units == Units::kUtf16Le ? b0 | b1 << 8 : b0 << 8 | b1;
}

/// True when p[0, n) ends in a whole unit that is a CR.
inline bool EndsInCr(const char* p, std::size_t n, LineEnds rules) {
  const std::size_t unit = UnitSize(rules);
  return n >= unit && n % unit == 0 && UnitAt(p + n - unit, rules) == kCr;
}

/// The unit at p[0, n) when a whole one is there, else -1.
inline int UnitIn(const char* p, std::size_t n, LineEnds rules) {
  return n >= UnitSize(rules) ? static_cast<int>(UnitAt(p, rules)) : -1;
}

/// An OEM file as the sayings file has always been read on Windows.
inline constexpr LineEnds kCrLineEnds{.bare_lf = false};
/// CR, CR LF and LF alike, as the editors of today write them.
inline constexpr LineEnds kAnyLineEnds{.bare_lf = true};

/// The rules of the system the program runs on.
#ifdef _WIN32
inline constexpr LineEnds kSystemLineEnds = kCrLineEnds;
#else
inline constexpr LineEnds kSystemLineEnds = kAnyLineEnds;
#endif

/// True for a byte that ends a line under rules, as the first byte of its
/// line end: c itself, and whether the byte before it was a CR.
inline bool EndsLine(char c, bool after_cr, LineEnds rules) {
  return c == kCr || (rules.bare_lf && c == kLf && !after_cr);
}

// In the scans below `after_cr` tells whether the unit before p[0] was a
// CR, so that the LF of a CR LF split between two blocks is not a line end
// of its own. Positions and sizes are in bytes; in UTF-16, p begins on a
// unit, and only the data's last byte may be left over.

struct CountResult {
  std::uint64_t ends = 0;  // line ends before the end of the data
  std::size_t data = 0;    // bytes before the first Ctrl-Z, or n
};

/// Counts the line ends in p[0, n) up to the first Ctrl-Z.
CountResult CountLineEnds(const char* p, std::size_t n, LineEnds rules,
                          bool after_cr);

struct FindResult {
  std::size_t pos = 0;     // index of the line end that was looked for, or
                           // of the first Ctrl-Z, or n
  std::uint64_t ends = 0;  // line ends passed before pos
  bool found = false;      // pos holds the wanted line end
};

/// Finds the wanted-th line end (1-based) in p[0, n), stopping at a Ctrl-Z.
FindResult FindNthLineEnd(const char* p, std::size_t n, std::uint64_t wanted,
                          LineEnds rules, bool after_cr);

/// The vector loops behind CountLineEnds and FindNthLineEnd. kChosen lets
/// the size of the input and the CPU decide; the others are there for tests
/// and benchmarks to compare the loops.
enum class Kernel { kChosen, kBase, kAvx2, kAvx512 };

/// Whether this build and CPU can run kernel.
bool HasKernel(Kernel kernel);

/// Makes the scans use kernel for inputs of any size, or choose again
/// (kChosen). kernel must be one HasKernel accepts.
void PinKernel(Kernel kernel);

/// Index of the first byte that ends a line, or of the first Ctrl-Z, in
/// p[0, n), or n. A line is read from just after a whole line end, so no
/// byte before p[0] counts.
std::size_t FindLineStop(const char* p, std::size_t n, LineEnds rules);

}  // namespace sayings
