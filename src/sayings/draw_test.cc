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

TEST(Draw, HugeRangesStayInRange) {
  Random random(7);
  const std::uint64_t n = (std::uint64_t{1} << 63) + 1;  // most redraws
  for (int i = 0; i < 1000; ++i) EXPECT_LT(Draw(random, n), n);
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
