#include "sayings/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sayings {
namespace {

const LineEnds kBothRules[] = {kCrLineEnds, kAnyLineEnds};

// Byte by byte, for comparison.
bool EndsAt(const std::string& s, std::size_t i, LineEnds rules,
            bool after_cr) {
  return EndsLine(s[i], i > 0 ? s[i - 1] == kCr : after_cr, rules);
}

CountResult RefCount(const std::string& s, LineEnds rules, bool after_cr) {
  CountResult r;
  for (; r.data < s.size() && s[r.data] != kEndOfData; ++r.data) {
    r.ends += EndsAt(s, r.data, rules, after_cr);
  }
  return r;
}

FindResult RefFind(const std::string& s, std::uint64_t wanted, LineEnds rules,
                   bool after_cr) {
  FindResult r;
  for (; r.pos < s.size() && s[r.pos] != kEndOfData; ++r.pos) {
    if (!EndsAt(s, r.pos, rules, after_cr)) continue;
    if (r.ends + 1 == wanted) {
      r.found = true;
      return r;
    }
    ++r.ends;
  }
  return r;
}

std::size_t RefStop(const std::string& s, LineEnds rules) {
  std::size_t i = 0;
  while (i < s.size() && s[i] != kEndOfData && !EndsLine(s[i], false, rules)) {
    ++i;
  }
  return i;
}

// Under both rules, with and without a CR before the first byte.
void ExpectSameAsReference(const std::string& s, const std::string& label) {
  for (const LineEnds rules : kBothRules) {
    for (const bool after_cr : {false, true}) {
      const std::string l = label + (rules.bare_lf ? " any" : " cr") +
                            (after_cr ? " after CR" : "");
      const CountResult count =
          CountLineEnds(s.data(), s.size(), rules, after_cr);
      const CountResult ref = RefCount(s, rules, after_cr);
      EXPECT_EQ(count.ends, ref.ends) << l;
      EXPECT_EQ(count.data, ref.data) << l;
      EXPECT_EQ(FindLineStop(s.data(), s.size(), rules), RefStop(s, rules))
          << l;
      const std::uint64_t wanted[] = {1, 2, ref.ends / 2, ref.ends,
                                      ref.ends + 1};
      for (const std::uint64_t w : wanted) {
        if (w == 0) continue;
        const FindResult got =
            FindNthLineEnd(s.data(), s.size(), w, rules, after_cr);
        const FindResult want = RefFind(s, w, rules, after_cr);
        EXPECT_EQ(got.found, want.found) << l << " wanted " << w;
        EXPECT_EQ(got.pos, want.pos) << l << " wanted " << w;
        EXPECT_EQ(got.ends, want.ends) << l << " wanted " << w;
      }
    }
  }
}

// Every test runs with each kernel pinned, so that the wide ones see the
// small inputs too, and once as the scans choose (a wider loop from 64 KiB
// where the CPU has one).
class Scan : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!HasKernel(GetParam())) {
      GTEST_SKIP() << "this CPU or build has no " << Name(GetParam())
                   << " kernel";
    }
    PinKernel(GetParam());
  }
  void TearDown() override { PinKernel(Kernel::kChosen); }

 public:
  static const char* Name(Kernel kernel) {
    switch (kernel) {
      case Kernel::kChosen:
        return "Chosen";
      case Kernel::kBase:
        return "Base";
      case Kernel::kAvx2:
        return "Avx2";
      case Kernel::kAvx512:
        return "Avx512";
    }
    return "Unknown";
  }
};

INSTANTIATE_TEST_SUITE_P(Kernels, Scan,
                         testing::Values(Kernel::kChosen, Kernel::kBase,
                                         Kernel::kAvx2, Kernel::kAvx512),
                         [](const testing::TestParamInfo<Kernel>& info) {
                           return std::string(Scan::Name(info.param));
                         });

// The vector loops count 64-byte chunks in rounds of 63 chunks; the places
// worth a look are the edges of both, and the tail after the last chunk.
constexpr std::size_t kRoundBytes = 63 * 64;
// (The AVX-512 loop's rounds are 254 chunks long: 16256 bytes.)
const std::size_t kEdges[] = {0,     1,     15,    16,    63,    64,    65,
                              127,   4031,  4032,  4033,  4095,  4096,  8063,
                              8064,  8065,  12096, 16255, 16256, 16257, 32512,
                              65535, 65536, 68543, 68544, 68545, 72575, 72576};

TEST_P(Scan, CtrlZAndCrOnChunkAndRoundEdges) {
  std::mt19937 rng(7);
  for (const std::size_t size :
       {3 * kRoundBytes + 100, 18 * kRoundBytes + 100}) {
    std::string base(size, 'x');
    for (char& c : base) {
      if (rng() % 9 == 0) c = kCr;
      if (rng() % 13 == 0) c = kLf;
    }
    for (const std::size_t at : kEdges) {
      if (at >= size) continue;
      for (const char mark : {kEndOfData, kCr, kLf}) {
        std::string s = base;
        s[at] = mark;
        // Start off the alignment the buffer has, as the second pass does.
        for (const std::size_t skip : {0, 1, 17, 63}) {
          ExpectSameAsReference(s.substr(skip),
                                "size " + std::to_string(size) + " mark " +
                                    std::to_string(mark) + " at " +
                                    std::to_string(at) + " skip " +
                                    std::to_string(skip));
        }
      }
    }
  }
}

TEST_P(Scan, EverySizeUpToTwoChunks) {
  for (std::size_t n = 0; n <= 130; ++n) {
    std::string s(n, 'a');
    for (std::size_t i = 0; i < n; i += 3) s[i] = kCr;
    for (std::size_t i = 1; i < n; i += 5) s[i] = kLf;
    ExpectSameAsReference(s, "size " + std::to_string(n));
    if (n > 0) {
      s[n - 1] = kEndOfData;
      ExpectSameAsReference(s, "size " + std::to_string(n) + " ctrl-z last");
    }
  }
}

TEST_P(Scan, RunsOfOneByteFillTheCountersToTheirLimit) {
  // Every byte lane of the round counter gets up to 4 a chunk, 252 a round:
  // one CR more per lane and the count would wrap. (A lane of the AVX-512
  // loop gets 1 a chunk, 127 a round, and a Ctrl-Z takes it to 128 and up:
  // one CR more and it would seem to hold a Ctrl-Z.)
  for (const std::size_t n : {kRoundBytes, std::size_t{4096},
                              5 * kRoundBytes + 64, 17 * kRoundBytes + 64}) {
    const std::string s(n, kCr);
    ExpectSameAsReference(s, "crs " + std::to_string(n));
    ExpectSameAsReference(std::string(n, kLf), "lfs " + std::to_string(n));
    std::string pairs;
    while (pairs.size() < n) pairs += "\r\n\n";
    ExpectSameAsReference(pairs, "pairs " + std::to_string(n));
    // A lane that counts Ctrl-Zs by a weight must not wrap back to none.
    for (const std::size_t stride : {1, 64, 128, 256}) {
      std::string marks(n, 'a');
      for (std::size_t i = 2; i < n; i += stride) marks[i] = kEndOfData;
      ExpectSameAsReference(marks, "ctrl-zs " + std::to_string(n) + " every " +
                                       std::to_string(stride));
    }
  }
}

TEST_P(Scan, AgreesWithTheReferenceOnRandomData) {
  std::mt19937 rng(20261222);
  const char kAlphabet[] = {'A', kCr, kLf, '\0', '\xff'};
  std::discrete_distribution<int> pick({200, 30, 20, 5, 5});
  for (int round = 0; round < 200; ++round) {
    const int longest = round % 10 == 0 ? 100000 : 20000;
    std::string s(std::uniform_int_distribution<int>(1, longest)(rng), ' ');
    for (char& c : s) c = kAlphabet[pick(rng)];
    // Every other round ends its data somewhere before its end.
    if (round % 2 == 1) {
      s[std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng)] =
          kEndOfData;
    }
    ExpectSameAsReference(s, "random " + std::to_string(round));
  }
}

}  // namespace
}  // namespace sayings
