#include "sayings/scan.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sayings {
namespace {

#if defined(__SSE2__)
constexpr std::size_t kChunk = 64;

struct ChunkMasks {
  std::uint64_t cr;
  std::uint64_t eod;
};

inline std::uint64_t Mask16(__m128i v, __m128i needle) {
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, needle)));
}

inline ChunkMasks Masks(const char* p) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i eod = _mm_set1_epi8(kEndOfData);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
  return {Mask16(a, cr) | Mask16(b, cr) << 16 | Mask16(c, cr) << 32 |
              Mask16(d, cr) << 48,
          Mask16(a, eod) | Mask16(b, eod) << 16 | Mask16(c, eod) << 32 |
              Mask16(d, eod) << 48};
}

inline int Popcount(std::uint64_t m) { return __builtin_popcountll(m); }
inline int LowestBit(std::uint64_t m) { return __builtin_ctzll(m); }
#endif

}  // namespace

CountResult CountCrs(const char* p, std::size_t n) {
  CountResult r;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + kChunk <= n; i += kChunk) {
    const ChunkMasks m = Masks(p + i);
    if (m.eod != 0) {
      const int stop = LowestBit(m.eod);
      r.crs += Popcount(m.cr & ((std::uint64_t{1} << stop) - 1));
      r.data = i + stop;
      return r;
    }
    r.crs += Popcount(m.cr);
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == kEndOfData) {
      r.data = i;
      return r;
    }
    r.crs += p[i] == kCr;
  }
  r.data = n;
  return r;
}

FindResult FindNthCr(const char* p, std::size_t n, std::uint64_t wanted) {
  FindResult r;
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + kChunk <= n; i += kChunk) {
    const ChunkMasks m = Masks(p + i);
    // Bits of CRs before any Ctrl-Z in this chunk.
    const std::uint64_t before_eod =
        m.eod == 0 ? ~std::uint64_t{0}
                   : (std::uint64_t{1} << LowestBit(m.eod)) - 1;
    std::uint64_t crs = m.cr & before_eod;
    const auto count = static_cast<std::uint64_t>(Popcount(crs));
    if (r.crs + count >= wanted) {
      for (std::uint64_t k = r.crs + 1; k < wanted; ++k) crs &= crs - 1;
      r.pos = i + LowestBit(crs);
      r.crs = wanted - 1;
      r.found = true;
      return r;
    }
    r.crs += count;
    if (m.eod != 0) {
      r.pos = i + LowestBit(m.eod);
      return r;
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == kEndOfData) break;
    if (p[i] == kCr) {
      if (r.crs + 1 == wanted) {
        r.pos = i;
        r.found = true;
        return r;
      }
      ++r.crs;
    }
  }
  r.pos = i;
  return r;
}

std::size_t FindLineStop(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + kChunk <= n; i += kChunk) {
    const ChunkMasks m = Masks(p + i);
    if ((m.cr | m.eod) != 0) return i + LowestBit(m.cr | m.eod);
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == kCr || p[i] == kEndOfData) return i;
  }
  return n;
}

}  // namespace sayings
