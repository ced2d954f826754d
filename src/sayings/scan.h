// The inner loops of the sayings reader: whole blocks are scanned for line
// ends (CR) and the end-of-data mark (Ctrl-Z) in one pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sayings {

inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kEndOfData = '\x1a';  // Ctrl-Z

struct CountResult {
  std::uint64_t crs = 0;  // CR bytes before the end of the data
  std::size_t data = 0;   // bytes before the first Ctrl-Z, or n
};

/// Counts the CR bytes in p[0, n) up to the first Ctrl-Z.
CountResult CountCrs(const char* p, std::size_t n);

struct FindResult {
  std::size_t pos = 0;    // index of the CR that was looked for, or of the
                          // first Ctrl-Z, or n
  std::uint64_t crs = 0;  // CR bytes passed before pos
  bool found = false;     // pos holds the wanted CR
};

/// Finds the wanted-th CR (1-based) in p[0, n), stopping at a Ctrl-Z.
FindResult FindNthCr(const char* p, std::size_t n, std::uint64_t wanted);

/// Index of the first CR or Ctrl-Z in p[0, n), or n.
std::size_t FindLineStop(const char* p, std::size_t n);

}  // namespace sayings
