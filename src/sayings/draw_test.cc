#include "sayings/draw.h"

#include <gtest/gtest.h>

#include <vector>

namespace sayings {
namespace {

TEST(Draw, ZeroGivesZero) {
  Random random(1);
  EXPECT_EQ(Draw(random, 0), 0u);
  EXPECT_EQ(Draw(random, 1), 0u);
}

TEST(Draw, EachValueIsEquallyLikely) {
  // Chi-square over 7 cells (6 degrees of freedom): 22.46 is the 0.1%
  // critical value, so a fair draw fails this about once in a thousand seeds;
  // the seeds are fixed, so the test is repeatable.
  for (std::uint64_t seed : {0u, 86399999u, 12345u}) {
    Random random(seed);
    constexpr int kCells = 7;
    constexpr int kDraws = 70000;
    std::vector<int> hits(kCells);
    for (int i = 0; i < kDraws; ++i) {
      const std::uint64_t v = Draw(random, kCells);
      ASSERT_LT(v, kCells);
      ++hits[v];
    }
    double chi2 = 0;
    const double expected = double(kDraws) / kCells;
    for (int h : hits) chi2 += (h - expected) * (h - expected) / expected;
    EXPECT_LT(chi2, 22.46) << "seed " << seed;
  }
}

TEST(Draw, HugeRangesAreNotBiasedToTheLowValues) {
  // With n = 3 * 2^62 a plain remainder of a 64-bit number maps two quarters
  // of all numbers to the values below 2^62, so half the draws would land
  // there instead of a third. 10,000 draws put a fair share within 0.30 to
  // 0.37 with a margin of seven standard deviations.
  const std::uint64_t quarter = std::uint64_t{1} << 62;
  const std::uint64_t n = 3 * quarter;
  for (std::uint64_t seed : {7u, 86399999u}) {
    Random random(seed);
    constexpr int kDraws = 10000;
    int low = 0;
    for (int i = 0; i < kDraws; ++i) {
      const std::uint64_t v = Draw(random, n);
      ASSERT_LT(v, n);
      if (v < quarter) ++low;
    }
    EXPECT_GT(low, kDraws * 30 / 100) << "seed " << seed;
    EXPECT_LT(low, kDraws * 37 / 100) << "seed " << seed;
  }
}

TEST(Draw, NearbySeedsGiveDifferentPicks) {
  // Runs a millisecond apart must not all pick the same line.
  std::vector<int> seen(10);
  for (std::uint64_t seed = 1000; seed < 1100; ++seed) {
    Random random(seed);
    ++seen[Draw(random, 10)];
  }
  for (int s : seen) EXPECT_GT(s, 0);
}

}  // namespace
}  // namespace sayings
