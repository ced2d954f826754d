#include "present/wait.h"

#include <gtest/gtest.h>

namespace present {
namespace {

// Advances by `step` on every reading and counts the readings.
class SteppingTicks : public TickSource {
 public:
  SteppingTicks(std::uint32_t start, std::uint32_t step)
      : now_(start), step_(step) {}
  std::uint32_t Now() override {
    const std::uint32_t t = now_;
    now_ += step_;
    ++reads;
    return t;
  }
  std::uint32_t now() const { return now_; }
  int reads = 0;

 private:
  std::uint32_t now_;
  std::uint32_t step_;
};

TEST(WaitTimeout, EndsOnlyOnceMoreThanTheTimeHasPassed) {
  // The start reads 0, the passes read 1, 2, ...: the pass that reads 1000
  // goes on, the one that reads 1001 ends the wait.
  SteppingTicks ticks(0, 1);
  WaitTimeout(1000, ticks);
  EXPECT_EQ(ticks.reads, 1 + 1001);
}

TEST(WaitTimeout, SurvivesTheCountersWrap) {
  for (const std::uint32_t start :
       {0x7fffff00u, 0xffffff00u, 0xfffffffeu, 0xffffffffu}) {
    SteppingTicks ticks(start, 7);
    WaitTimeout(3000, ticks);
    // Elapsed at the end lies in (3000, 3007]: neither early nor hung.
    const std::uint32_t last = ticks.now() - 7;
    const std::uint32_t elapsed = last - start;
    EXPECT_GT(elapsed, 3000u) << start;
    EXPECT_LE(elapsed, 3007u) << start;
  }
}

TEST(WaitTimeout, EndsAtOnceWhenAcknowledged) {
  SteppingTicks ticks(5, 1);
  std::atomic<bool> acknowledged{true};
  WaitTimeout(60000, ticks, &acknowledged);
  EXPECT_EQ(ticks.reads, 2);  // start, then one pass
}

}  // namespace
}  // namespace present
