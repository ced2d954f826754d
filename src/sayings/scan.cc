#include "sayings/scan.h"

// One vector kernel per processor family, each part of its baseline (every
// x86 the program targets has SSE2, every arm64 has NEON), so it is chosen
// when the program is built; the byte loop serves any other. AVX2 and
// AVX-512, which the x86-64 baseline lacks, are chosen at run time.
#if defined(__SSE2__)
#include <emmintrin.h>
#define SAGELOT_SSE2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define SAGELOT_NEON 1
#endif
#if defined(SAGELOT_SSE2) || defined(SAGELOT_NEON)
#define SAGELOT_VECTOR 1
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define SAGELOT_AVX2 1
#endif

#include <atomic>

namespace sayings {
namespace {

#if defined(SAGELOT_VECTOR)
constexpr std::size_t kChunk = 64;
// A round of chunks is counted in byte lanes; each chunk adds at most 4 to a
// lane, so 63 chunks stay below the lane's 255.
constexpr std::size_t kRound = 63 * kChunk;

struct ChunkMasks {
  std::uint64_t ends;  // the first bytes of line ends
  std::uint64_t eod;
};

struct RoundCount {
  std::uint64_t ends;
  bool eod;  // a Ctrl-Z is somewhere in the round; ends is then meaningless
};
#endif

#if defined(SAGELOT_SSE2)

inline std::uint64_t Mask16(__m128i v, __m128i needle) {
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, needle)));
}

inline __m128i Load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline std::uint64_t Mask64(const __m128i v[4], __m128i needle) {
  return Mask16(v[0], needle) | Mask16(v[1], needle) << 16 |
         Mask16(v[2], needle) << 32 | Mask16(v[3], needle) << 48;
}

// Bit k of each mask stands for byte p[k]; after_cr tells of p[-1].
inline ChunkMasks Masks(const char* p, LineEnds rules, bool after_cr) {
  const __m128i v[4] = {Load(p), Load(p + 16), Load(p + 32), Load(p + 48)};
  const std::uint64_t cr = Mask64(v, _mm_set1_epi8(kCr));
  const std::uint64_t eod = Mask64(v, _mm_set1_epi8(kEndOfData));
  if (!rules.bare_lf) return {cr, eod};
  const std::uint64_t lf = Mask64(v, _mm_set1_epi8(kLf));
  const std::uint64_t after = cr << 1 | std::uint64_t{after_cr};
  return {cr | (lf & ~after), eod};
}

// Counts the CRs of p[0, n) (the line ends of kCrLineEnds), n a multiple of
// kChunk and at most kRound. The hot loop of both passes: compares and adds
// only, no mask is taken out of the vector unit, since x86 without POPCNT (the
// baseline both builds target) pays a library call for every popcount.
inline RoundCount CountRound(const char* p, std::size_t n) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i eod = _mm_set1_epi8(kEndOfData);
  __m128i lanes = _mm_setzero_si128();
  __m128i seen = _mm_setzero_si128();
  for (std::size_t i = 0; i < n; i += kChunk) {
    const __m128i a = Load(p + i);
    const __m128i b = Load(p + i + 16);
    const __m128i c = Load(p + i + 32);
    const __m128i d = Load(p + i + 48);
    // A match is -1 in its lane, so subtracting the sum counts up.
    const __m128i hits = _mm_add_epi8(
        _mm_add_epi8(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, cr)),
        _mm_add_epi8(_mm_cmpeq_epi8(c, cr), _mm_cmpeq_epi8(d, cr)));
    lanes = _mm_sub_epi8(lanes, hits);
    seen = _mm_or_si128(
        seen,
        _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(a, eod), _mm_cmpeq_epi8(b, eod)),
            _mm_or_si128(_mm_cmpeq_epi8(c, eod), _mm_cmpeq_epi8(d, eod))));
  }
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
  const auto high = static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  return {std::uint64_t{low} + high, _mm_movemask_epi8(seen) != 0};
}

// The line ends of kAnyLineEnds, as CountRound counts CRs: a CR, or an LF
// not right after one. Reads p[-1], which must be there.
inline RoundCount CountRoundAnyEnds(const char* p, std::size_t n) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i eod = _mm_set1_epi8(kEndOfData);
  __m128i lanes = _mm_setzero_si128();
  __m128i seen = _mm_setzero_si128();
  for (std::size_t i = 0; i < n; i += kChunk) {
    __m128i hits = _mm_setzero_si128();
    for (std::size_t k = 0; k < kChunk; k += 16) {
      const __m128i v = Load(p + i + k);
      const __m128i before = Load(p + i + k - 1);
      // A byte is a CR or an LF or neither: each lane gets at most 4 a chunk.
      hits = _mm_add_epi8(
          hits, _mm_or_si128(_mm_cmpeq_epi8(v, cr),
                             _mm_andnot_si128(_mm_cmpeq_epi8(before, cr),
                                              _mm_cmpeq_epi8(v, lf))));
      seen = _mm_or_si128(seen, _mm_cmpeq_epi8(v, eod));
    }
    lanes = _mm_sub_epi8(lanes, hits);
  }
  const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
  const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sums));
  const auto high = static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  return {std::uint64_t{low} + high, _mm_movemask_epi8(seen) != 0};
}

#if defined(SAGELOT_AVX2)
// A round's count, the sum of its byte lanes, and whether a Ctrl-Z was
// seen.
__attribute__((target("avx2"))) RoundCount RoundOf(__m256i lanes,
                                                   __m256i seen) {
  const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
  const __m128i pair = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                     _mm256_extracti128_si256(sums, 1));
  const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(pair));
  const auto high = static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm_unpackhi_epi64(pair, pair)));
  return {std::uint64_t{low} + high, _mm256_movemask_epi8(seen) != 0};
}

// CountRound with 32-byte vectors, for machines that have them; the shipped
// build assumes no more than SSE2, so this is picked at run time.
__attribute__((target("avx2"))) RoundCount CountRoundAvx2(const char* p,
                                                          std::size_t n) {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i eod = _mm256_set1_epi8(kEndOfData);
  __m256i lanes = _mm256_setzero_si256();
  __m256i seen = _mm256_setzero_si256();
  for (std::size_t i = 0; i < n; i += kChunk) {
    const __m256i a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 32));
    lanes = _mm256_sub_epi8(lanes, _mm256_add_epi8(_mm256_cmpeq_epi8(a, cr),
                                                   _mm256_cmpeq_epi8(b, cr)));
    seen = _mm256_or_si256(seen, _mm256_or_si256(_mm256_cmpeq_epi8(a, eod),
                                                 _mm256_cmpeq_epi8(b, eod)));
  }
  return RoundOf(lanes, seen);
}

// CountRoundAnyEnds with 32-byte vectors: each chunk adds at most 2 to a
// lane. Reads p[-1], which must be there.
__attribute__((target("avx2"))) RoundCount CountRoundAnyEndsAvx2(
    const char* p, std::size_t n) {
  const __m256i cr = _mm256_set1_epi8(kCr);
  const __m256i lf = _mm256_set1_epi8(kLf);
  const __m256i eod = _mm256_set1_epi8(kEndOfData);
  __m256i lanes = _mm256_setzero_si256();
  __m256i seen = _mm256_setzero_si256();
  for (std::size_t i = 0; i < n; i += kChunk) {
    const char* q = p + i;
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i b =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 32));
    const __m256i a_before =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q - 1));
    const __m256i b_before =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 31));
    // A CR, or an LF whose byte before is no CR.
    const __m256i a_ends =
        _mm256_or_si256(_mm256_cmpeq_epi8(a, cr),
                        _mm256_andnot_si256(_mm256_cmpeq_epi8(a_before, cr),
                                            _mm256_cmpeq_epi8(a, lf)));
    const __m256i b_ends =
        _mm256_or_si256(_mm256_cmpeq_epi8(b, cr),
                        _mm256_andnot_si256(_mm256_cmpeq_epi8(b_before, cr),
                                            _mm256_cmpeq_epi8(b, lf)));
    lanes = _mm256_sub_epi8(lanes, _mm256_add_epi8(a_ends, b_ends));
    seen = _mm256_or_si256(seen, _mm256_or_si256(_mm256_cmpeq_epi8(a, eod),
                                                 _mm256_cmpeq_epi8(b, eod)));
  }
  return RoundOf(lanes, seen);
}

// The AVX-512 kernels classify each byte by a 64-byte table instead of
// comparing into mask registers: on the machines measured, compares into
// masks and moves out of them run at half the rate of plain vector ops.
// Bytes from 0x20 up share the table's last entry, which is 0.
constexpr char kTableTop = 0x20;
// A table entry and a lane's count: line ends count 1 a chunk; a Ctrl-Z
// adds kEodWeight, and the saturating adds keep the lane at 0x80 or more from
// then on.
constexpr char kEodWeight = static_cast<char>(0x80);
// Two sums of 127 chunks each stay below kEodWeight. Rounds this long, 4
// times the others, count a 128 KiB block some 15 % faster: the sum at the
// end of each round costs about as much as a few chunks.
constexpr std::size_t kWideRound = 2 * 127 * kChunk;

#define SAGELOT_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Weight for byte c, and for c2 (a NUL, which weighs nothing, where unused).
SAGELOT_AVX512 __m512i Table(char c, char weight, char c2 = 0,
                             char weight2 = 0) {
  alignas(64) char t[64] = {};
  t[static_cast<unsigned char>(c)] = weight;
  t[static_cast<unsigned char>(c2)] = weight2;
  return _mm512_load_si512(t);
}

// The 64 bytes at q, each as its index into a table.
SAGELOT_AVX512 inline __m512i TableIndex(const char* q) {
  return _mm512_min_epu8(_mm512_loadu_si512(q), _mm512_set1_epi8(kTableTop));
}

SAGELOT_AVX512 RoundCount RoundOf(__m512i lanes, __m512i lanes2) {
  const __m512i zero = _mm512_setzero_si512();
  alignas(64) std::uint64_t sums[8];
  _mm512_store_si512(sums, _mm512_add_epi64(_mm512_sad_epu8(lanes, zero),
                                            _mm512_sad_epu8(lanes2, zero)));
  std::uint64_t ends = 0;
  for (const std::uint64_t sum : sums) ends += sum;
  return {ends, _mm512_movepi8_mask(_mm512_or_si512(lanes, lanes2)) != 0};
}

// The table's entries for the bytes of index. (The unmasked intrinsic
// trips GCC 12's uninitialized warning inside its own header.)
SAGELOT_AVX512 inline __m512i Look(__m512i index, __m512i table) {
  return _mm512_maskz_permutexvar_epi8(~__mmask64{0}, index, table);
}

SAGELOT_AVX512 inline __m512i CrWeights(const char* q, __m512i table) {
  return Look(TableIndex(q), table);
}

// CountRound with 64-byte vectors, n at most kWideRound. Two chunks a step,
// into two sums, so that neither add waits for the other.
SAGELOT_AVX512 RoundCount CountRoundAvx512(const char* p, std::size_t n) {
  const __m512i table = Table(kCr, 1, kEndOfData, kEodWeight);
  __m512i lanes = _mm512_setzero_si512();
  __m512i lanes2 = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + 2 * kChunk <= n; i += 2 * kChunk) {
    lanes = _mm512_adds_epu8(CrWeights(p + i, table), lanes);
    lanes2 = _mm512_adds_epu8(CrWeights(p + i + kChunk, table), lanes2);
  }
  if (i < n) lanes = _mm512_adds_epu8(CrWeights(p + i, table), lanes);
  return RoundOf(lanes, lanes2);
}

// A CR, or an LF whose byte before is no CR; a Ctrl-Z comes with the CRs.
// Reads q[-1].
SAGELOT_AVX512 inline __m512i AnyEndsWeights(const char* q, __m512i crs,
                                             __m512i lfs) {
  const __m512i index = TableIndex(q);
  // 1 where the byte before is no CR, 0 where it is.
  const __m512i not_after_cr = _mm512_min_epu8(
      _mm512_xor_si512(_mm512_loadu_si512(q - 1), _mm512_set1_epi8(kCr)),
      _mm512_set1_epi8(1));
  // 0xf8: crs | (lfs & not_after_cr)
  return _mm512_ternarylogic_epi32(Look(index, crs), Look(index, lfs),
                                   not_after_cr, 0xf8);
}

// CountRoundAnyEnds with 64-byte vectors, n at most kWideRound. Reads p[-1],
// which must be there.
SAGELOT_AVX512 RoundCount CountRoundAnyEndsAvx512(const char* p,
                                                  std::size_t n) {
  const __m512i crs = Table(kCr, 1, kEndOfData, kEodWeight);
  const __m512i lfs = Table(kLf, 1);
  __m512i lanes = _mm512_setzero_si512();
  __m512i lanes2 = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + 2 * kChunk <= n; i += 2 * kChunk) {
    lanes = _mm512_adds_epu8(AnyEndsWeights(p + i, crs, lfs), lanes);
    lanes2 = _mm512_adds_epu8(AnyEndsWeights(p + i + kChunk, crs, lfs), lanes2);
  }
  if (i < n) lanes = _mm512_adds_epu8(AnyEndsWeights(p + i, crs, lfs), lanes);
  return RoundOf(lanes, lanes2);
}

// Whether the OS saves the state that xcr0_bits stand for across switches.
bool OsSaves(unsigned xcr0_bits) {
  unsigned xcr0 = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  return (xcr0 & xcr0_bits) == xcr0_bits;
}

bool HaveAvx2() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  // The OS must save the upper halves of the registers too.
  if (!OsSaves(0x6)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & bit_AVX2) != 0;
}

bool HaveAvx512() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if ((c & bit_OSXSAVE) == 0) return false;
  // SSE and AVX state, the mask registers and both halves of the ZMM ones.
  if (!OsSaves(0xe6)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  // The table look-up (vpermb) is VBMI's: CPUs with AVX-512 but without it
  // keep to AVX2.
  return (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 &&
         (c & bit_AVX512VBMI) != 0;
}
#endif

// Whether a chunk holds a CR, a Ctrl-Z, or under rules with bare LFs an LF.
inline bool ChunkHasStop(const char* p, LineEnds rules) {
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i eod = _mm_set1_epi8(kEndOfData);
  // Under rules without bare LFs an LF never stops the line: looking for a
  // CR a second time changes nothing.
  const __m128i lf = _mm_set1_epi8(rules.bare_lf ? kLf : kCr);
  __m128i any = _mm_setzero_si128();
  for (std::size_t k = 0; k < kChunk; k += 16) {
    const __m128i v = Load(p + k);
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr),
                                                      _mm_cmpeq_epi8(v, lf)),
                                         _mm_cmpeq_epi8(v, eod)));
  }
  return _mm_movemask_epi8(any) != 0;
}
#endif  // SAGELOT_SSE2

#if defined(SAGELOT_NEON)
// The same kernels in NEON, which every arm64 has.
inline uint8x16_t Load(const char* p) {
  return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p));
}

inline uint8x16_t Splat(char c) {
  return vdupq_n_u8(static_cast<std::uint8_t>(c));
}

// NEON has no movemask: each matching lane keeps its bit of a byte's worth
// (1, 2, … 128), and three rounds of pairwise adds put the 8 bits of 8
// neighbouring lanes into one byte, bit k for p[k].
inline std::uint64_t Mask64(const uint8x16_t v[4], uint8x16_t needle) {
  const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128,
                           1, 2, 4, 8, 16, 32, 64, 128};
  const auto hit = [&](int k) {
    return vandq_u8(vceqq_u8(v[k], needle), bits);
  };
  const uint8x16_t low = vpaddq_u8(hit(0), hit(1));
  const uint8x16_t high = vpaddq_u8(hit(2), hit(3));
  uint8x16_t all = vpaddq_u8(low, high);
  all = vpaddq_u8(all, all);
  return vgetq_lane_u64(vreinterpretq_u64_u8(all), 0);
}

inline ChunkMasks Masks(const char* p, LineEnds rules, bool after_cr) {
  const uint8x16_t v[4] = {Load(p), Load(p + 16), Load(p + 32), Load(p + 48)};
  const std::uint64_t cr = Mask64(v, Splat(kCr));
  const std::uint64_t eod = Mask64(v, Splat(kEndOfData));
  if (!rules.bare_lf) return {cr, eod};
  const std::uint64_t lf = Mask64(v, Splat(kLf));
  const std::uint64_t after = cr << 1 | std::uint64_t{after_cr};
  return {cr | (lf & ~after), eod};
}

inline RoundCount CountRound(const char* p, std::size_t n) {
  const uint8x16_t cr = Splat(kCr);
  const uint8x16_t eod = Splat(kEndOfData);
  uint8x16_t lanes = vdupq_n_u8(0);
  uint8x16_t seen = vdupq_n_u8(0);
  for (std::size_t i = 0; i < n; i += kChunk) {
    const uint8x16_t a = Load(p + i);
    const uint8x16_t b = Load(p + i + 16);
    const uint8x16_t c = Load(p + i + 32);
    const uint8x16_t d = Load(p + i + 48);
    // A match is 0xFF in its lane, so subtracting the sum counts up.
    const uint8x16_t hits =
        vaddq_u8(vaddq_u8(vceqq_u8(a, cr), vceqq_u8(b, cr)),
                 vaddq_u8(vceqq_u8(c, cr), vceqq_u8(d, cr)));
    lanes = vsubq_u8(lanes, hits);
    seen =
        vorrq_u8(seen, vorrq_u8(vorrq_u8(vceqq_u8(a, eod), vceqq_u8(b, eod)),
                                vorrq_u8(vceqq_u8(c, eod), vceqq_u8(d, eod))));
  }
  return {vaddlvq_u8(lanes), vmaxvq_u8(seen) != 0};
}

// Reads p[-1], which must be there.
inline RoundCount CountRoundAnyEnds(const char* p, std::size_t n) {
  const uint8x16_t cr = Splat(kCr);
  const uint8x16_t lf = Splat(kLf);
  const uint8x16_t eod = Splat(kEndOfData);
  uint8x16_t lanes = vdupq_n_u8(0);
  uint8x16_t seen = vdupq_n_u8(0);
  for (std::size_t i = 0; i < n; i += kChunk) {
    uint8x16_t hits = vdupq_n_u8(0);
    for (std::size_t k = 0; k < kChunk; k += 16) {
      const uint8x16_t v = Load(p + i + k);
      const uint8x16_t before = Load(p + i + k - 1);
      // vbicq: an LF, and not after a CR.
      hits = vaddq_u8(
          hits, vorrq_u8(vceqq_u8(v, cr),
                         vbicq_u8(vceqq_u8(v, lf), vceqq_u8(before, cr))));
      seen = vorrq_u8(seen, vceqq_u8(v, eod));
    }
    lanes = vsubq_u8(lanes, hits);
  }
  return {vaddlvq_u8(lanes), vmaxvq_u8(seen) != 0};
}

inline bool ChunkHasStop(const char* p, LineEnds rules) {
  const uint8x16_t cr = Splat(kCr);
  const uint8x16_t eod = Splat(kEndOfData);
  const uint8x16_t lf = Splat(rules.bare_lf ? kLf : kCr);
  uint8x16_t any = vdupq_n_u8(0);
  for (std::size_t k = 0; k < kChunk; k += 16) {
    const uint8x16_t v = Load(p + k);
    any = vorrq_u8(any, vorrq_u8(vorrq_u8(vceqq_u8(v, cr), vceqq_u8(v, lf)),
                                 vceqq_u8(v, eod)));
  }
  return vmaxvq_u8(any) != 0;
}
#endif  // SAGELOT_NEON

std::atomic<Kernel> pinned_kernel{Kernel::kChosen};

#if defined(SAGELOT_VECTOR)
// A kernel's count of one round, and the longest round it takes.
struct RoundCounter {
  RoundCount (*count)(const char*, std::size_t);
  std::size_t round;

  RoundCount operator()(const char* p, std::size_t n) const {
    return count(p, n);
  }
};

// The widest kernel the CPU has, asked once.
Kernel WidestKernel() {
#if defined(SAGELOT_AVX2)
  static const Kernel widest = HaveAvx512() ? Kernel::kAvx512
                               : HaveAvx2() ? Kernel::kAvx2
                                            : Kernel::kBase;
  return widest;
#else
  return Kernel::kBase;
#endif
}

// Small inputs keep to the baseline: asking the CPU what it has costs more
// there (CPUID traps to the hypervisor on a virtual machine) than it could
// save.
inline RoundCounter CounterFor(std::size_t n, LineEnds rules) {
  Kernel kernel = pinned_kernel.load(std::memory_order_relaxed);
  if (kernel == Kernel::kChosen) {
    constexpr std::size_t kWideFrom = 64 * 1024;
    kernel = n >= kWideFrom ? WidestKernel() : Kernel::kBase;
  }
  switch (kernel) {
#if defined(SAGELOT_AVX2)
    case Kernel::kAvx512:
      return {rules.bare_lf ? CountRoundAnyEndsAvx512 : CountRoundAvx512,
              kWideRound};
    case Kernel::kAvx2:
      return {rules.bare_lf ? CountRoundAnyEndsAvx2 : CountRoundAvx2, kRound};
#endif
    default:
      return {rules.bare_lf ? CountRoundAnyEnds : CountRound, kRound};
  }
}

inline int Popcount(std::uint64_t m) { return __builtin_popcountll(m); }
inline int LowestBit(std::uint64_t m) { return __builtin_ctzll(m); }
inline std::uint64_t BitsBelow(int k) { return (std::uint64_t{1} << k) - 1; }

// Whole chunks, that is everything CountRound and the masks can take.
inline std::size_t WholeChunks(std::size_t n) { return n - n % kChunk; }
#endif

// Whether the byte before p[i] was a CR.
inline bool AfterCr(const char* p, std::size_t i, bool after_cr) {
  return i > 0 ? p[i - 1] == kCr : after_cr;
}

// Where the vector loops may start: the rules that look a byte back start
// at the second byte, so that the byte before is always in p.
inline std::size_t VectorStart(std::size_t n, LineEnds rules) {
  return rules.bare_lf && n > 0 ? 1 : 0;
}

// UTF-16, unit by unit. A plain loop: UTF-16 files are what Notepad and
// PowerShell write, seldom large, and still counted on threads when they are.
CountResult CountUnitEnds(const char* p, std::size_t n, LineEnds rules,
                          bool after_cr) {
  CountResult r;
  const std::size_t whole = n - n % 2;
  for (std::size_t i = 0; i < whole; i += 2) {
    const unsigned u = UnitAt(p + i, rules);
    // Nearly every unit is text, above every unit the rules look for.
    if (u > static_cast<unsigned>(kEndOfData)) {
      after_cr = false;
      continue;
    }
    if (u == kEndOfData) {
      r.data = i;
      return r;
    }
    r.ends += u == kCr || (rules.bare_lf && u == kLf && !after_cr);
    after_cr = u == kCr;
  }
  r.data = n;
  return r;
}

FindResult FindNthUnitEnd(const char* p, std::size_t n, std::uint64_t wanted,
                          LineEnds rules, bool after_cr) {
  FindResult r;
  const std::size_t whole = n - n % 2;
  std::size_t i = 0;
  for (; i < whole; i += 2) {
    const unsigned u = UnitAt(p + i, rules);
    if (u == kEndOfData) {
      r.pos = i;
      return r;
    }
    if (u == kCr || (rules.bare_lf && u == kLf && !after_cr)) {
      if (r.ends + 1 == wanted) {
        r.pos = i;
        r.found = true;
        return r;
      }
      ++r.ends;
    }
    after_cr = u == kCr;
  }
  r.pos = n;
  return r;
}

std::size_t FindUnitStop(const char* p, std::size_t n, LineEnds rules) {
  const std::size_t whole = n - n % 2;
  for (std::size_t i = 0; i < whole; i += 2) {
    const unsigned u = UnitAt(p + i, rules);
    if (u == kEndOfData || u == kCr || (rules.bare_lf && u == kLf)) return i;
  }
  return n;
}

}  // namespace

bool HasKernel(Kernel kernel) {
  switch (kernel) {
    case Kernel::kChosen:
    case Kernel::kBase:
      return true;
#if defined(SAGELOT_AVX2)
    case Kernel::kAvx2: {
      static const bool avx2 = HaveAvx2();
      return avx2;
    }
    case Kernel::kAvx512:
      return WidestKernel() == Kernel::kAvx512;
#endif
    default:
      return false;
  }
}

void PinKernel(Kernel kernel) {
  pinned_kernel.store(kernel, std::memory_order_relaxed);
}

CountResult CountLineEnds(const char* p, std::size_t n, LineEnds rules,
                          bool after_cr) {
  if (rules.units != Units::kBytes) {
    return CountUnitEnds(p, n, rules, after_cr);
  }
  CountResult r;
  std::size_t i = 0;
#if defined(SAGELOT_VECTOR)
  for (const std::size_t start = VectorStart(n, rules); i < start; ++i) {
    if (p[i] == kEndOfData) {
      r.data = i;
      return r;
    }
    r.ends += EndsLine(p[i], AfterCr(p, i, after_cr), rules);
  }
  const std::size_t whole = i + WholeChunks(n - i);
  const RoundCounter count_round = CounterFor(n, rules);
  while (i < whole) {
    const std::size_t len =
        whole - i < count_round.round ? whole - i : count_round.round;
    const RoundCount round = count_round(p + i, len);
    if (!round.eod) {
      r.ends += round.ends;
      i += len;
      continue;
    }
    // The Ctrl-Z is in this round: find it chunk by chunk.
    for (;; i += kChunk) {
      const ChunkMasks m = Masks(p + i, rules, AfterCr(p, i, after_cr));
      if (m.eod != 0) {
        const int stop = LowestBit(m.eod);
        r.ends += Popcount(m.ends & BitsBelow(stop));
        r.data = i + stop;
        return r;
      }
      r.ends += Popcount(m.ends);
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == kEndOfData) {
      r.data = i;
      return r;
    }
    r.ends += EndsLine(p[i], AfterCr(p, i, after_cr), rules);
  }
  r.data = n;
  return r;
}

FindResult FindNthLineEnd(const char* p, std::size_t n, std::uint64_t wanted,
                          LineEnds rules, bool after_cr) {
  if (rules.units != Units::kBytes) {
    return FindNthUnitEnd(p, n, wanted, rules, after_cr);
  }
  FindResult r;
  std::size_t i = 0;
#if defined(SAGELOT_VECTOR)
  for (const std::size_t start = VectorStart(n, rules); i < start; ++i) {
    if (p[i] == kEndOfData) {
      r.pos = i;
      return r;
    }
    if (EndsLine(p[i], AfterCr(p, i, after_cr), rules)) {
      if (r.ends + 1 == wanted) {
        r.pos = i;
        r.found = true;
        return r;
      }
      ++r.ends;
    }
  }
  const std::size_t whole = i + WholeChunks(n - i);
  const RoundCounter count_round = CounterFor(n, rules);
  while (i < whole) {
    const std::size_t len =
        whole - i < count_round.round ? whole - i : count_round.round;
    const RoundCount round = count_round(p + i, len);
    if (!round.eod && r.ends + round.ends < wanted) {
      r.ends += round.ends;
      i += len;
      continue;
    }
    // The wanted line end or a Ctrl-Z is in this round: find it chunk by
    // chunk.
    for (const std::size_t end = i + len; i < end; i += kChunk) {
      const ChunkMasks m = Masks(p + i, rules, AfterCr(p, i, after_cr));
      std::uint64_t ends =
          m.eod == 0 ? m.ends : m.ends & BitsBelow(LowestBit(m.eod));
      const auto count = static_cast<std::uint64_t>(Popcount(ends));
      if (r.ends + count >= wanted) {
        for (std::uint64_t k = r.ends + 1; k < wanted; ++k) ends &= ends - 1;
        r.pos = i + LowestBit(ends);
        r.ends = wanted - 1;
        r.found = true;
        return r;
      }
      r.ends += count;
      if (m.eod != 0) {
        r.pos = i + LowestBit(m.eod);
        return r;
      }
    }
  }
#endif
  for (; i < n; ++i) {
    if (p[i] == kEndOfData) break;
    if (EndsLine(p[i], AfterCr(p, i, after_cr), rules)) {
      if (r.ends + 1 == wanted) {
        r.pos = i;
        r.found = true;
        return r;
      }
      ++r.ends;
    }
  }
  r.pos = i;
  return r;
}

std::size_t FindLineStop(const char* p, std::size_t n, LineEnds rules) {
  if (rules.units != Units::kBytes) return FindUnitStop(p, n, rules);
  std::size_t i = 0;
#if defined(SAGELOT_VECTOR)
  // One test per chunk; the exact place only once something is there.
  for (const std::size_t whole = WholeChunks(n); i < whole; i += kChunk) {
    if (ChunkHasStop(p + i, rules)) break;
  }
#endif
  for (; i < n; ++i) {
    // After a whole line end: an LF here is one of its own.
    if (p[i] == kEndOfData || EndsLine(p[i], false, rules)) return i;
  }
  return n;
}

}  // namespace sayings
