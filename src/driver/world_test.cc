#include "driver/world.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

#include "sayings/draw.h"

namespace driver {
namespace {

constexpr std::uint32_t kMs = 45296789;  // 12:34:56.789
constexpr std::uint32_t kPid = 4242;
constexpr std::uint64_t kTicks = 987654321012345;

TEST(MixSeed, EachInputTellsRunsApart) {
  const std::uint64_t base = MixSeed(kMs, kPid, kTicks);
  EXPECT_EQ(MixSeed(kMs, kPid, kTicks), base) << "the same inputs, one seed";
  struct Case {
    const char* what;
    std::uint32_t ms;
    std::uint32_t pid;
    std::uint64_t ticks;
  };
  const Case kCases[] = {
      {"the next millisecond", kMs + 1, kPid, kTicks},
      {"the next process", kMs, kPid + 1, kTicks},
      {"the next tick", kMs, kPid, kTicks + 1},
      {"a high bit of the ticks", kMs, kPid, kTicks ^ (1ull << 63)},
      {"midnight, process 0, tick 0", 0, 0, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_NE(MixSeed(c.ms, c.pid, c.ticks), base) << c.what;
  }
}

// Runs that differ in one input only, by the smallest steps, as runs
// started together do: each of ten lines is drawn about as often, and a
// run and the next agree about one time in ten.
TEST(MixSeed, NeighbouringRunsDrawEveryLineAlike) {
  constexpr int kRuns = 20000;
  constexpr std::uint64_t kLines = 10;
  using Seed = std::function<std::uint64_t(int)>;
  struct Case {
    const char* what;
    Seed seed;
  };
  const Case kCases[] = {
      {"process ids", [](int i) { return MixSeed(kMs, kPid + i, kTicks); }},
      {"ticks", [](int i) { return MixSeed(kMs, kPid, kTicks + i); }},
      {"ticks a microsecond apart",
       [](int i) { return MixSeed(kMs, kPid, kTicks + 1000u * i); }},
      {"milliseconds", [](int i) { return MixSeed(kMs + i, kPid, kTicks); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::array<int, kLines> drawn{};
    int same_as_previous = 0;
    std::uint64_t previous = kLines;
    for (int i = 0; i < kRuns; ++i) {
      sayings::Random random(c.seed(i));
      const std::uint64_t line = sayings::Draw(random, kLines);
      ++drawn[line];
      if (line == previous) ++same_as_previous;
      previous = line;
    }
    // 2000 expected, a standard deviation of 42: far outside is no chance.
    for (const int n : drawn) {
      EXPECT_GT(n, 1700);
      EXPECT_LT(n, 2300);
    }
    EXPECT_GT(same_as_previous, 1700);
    EXPECT_LT(same_as_previous, 2300);
  }
}

}  // namespace
}  // namespace driver
