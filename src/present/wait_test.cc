#include "present/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace present {
namespace {

// Advances by `step` on every reading and, when asked to sleep, by the
// part of the sleep given by `sleep_share` (0: a sleep that ends at once,
// 1: a full one, 0.5 one that wakes half way). Counts readings and sleeps,
// and can set the wake event on the nth sleep, as a box thread would.
class SteppingTicks : public TickSource {
 public:
  SteppingTicks(std::uint32_t start, std::uint32_t step, double sleep_share = 0)
      : now_(start), step_(step), sleep_share_(sleep_share) {}
  std::uint32_t Now() override {
    const std::uint32_t t = now_;
    now_ += step_;
    ++reads;
    return t;
  }
  void Sleep(std::uint32_t ms, platform::Event* wake) override {
    ++sleeps;
    longest_sleep = std::max(longest_sleep, ms);
    now_ += static_cast<std::uint32_t>(ms * sleep_share_);
    if (wake != nullptr && sleeps == set_on_sleep) wake->Set();
  }
  std::uint32_t now() const { return now_; }
  int reads = 0;
  int sleeps = 0;
  int set_on_sleep = 0;
  std::uint32_t longest_sleep = 0;

 private:
  std::uint32_t now_;
  std::uint32_t step_;
  double sleep_share_;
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
  platform::Event acknowledged;
  acknowledged.Set();
  WaitTimeout(60000, ticks, &acknowledged);
  EXPECT_EQ(ticks.reads, 2);  // start, then one pass
}

TEST(WaitTimeout, SleepsTheRestInsteadOfPolling) {
  struct Case {
    const char* name;
    std::uint32_t start, ms, step;
    double sleep_share;
    int max_sleeps;
  };
  const Case kCases[] = {
      {"full sleeps", 100, 3000, 1, 1.0, 1},
      {"full sleeps across 2^31", 0x7fffff00u, 65535, 1, 1.0, 1},
      {"full sleeps across 2^32", 0xffffff00u, 65535, 1, 1.0, 1},
      {"sleeps that wake half way", 0xfffffff0u, 3000, 1, 0.5, 20},
      {"the shortest wait", 0, 1000, 1, 1.0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SteppingTicks ticks(c.start, c.step, c.sleep_share);
    WaitTimeout(c.ms, ticks);
    // The last reading, one step before the clock's state.
    const std::uint32_t elapsed = ticks.now() - c.step - c.start;
    // Never early, and never a whole sleep too long: the last one asked
    // for just what was left.
    EXPECT_GT(elapsed, c.ms);
    EXPECT_LE(elapsed, c.ms + 1 + c.step);
    EXPECT_GE(ticks.sleeps, 1);
    EXPECT_LE(ticks.sleeps, c.max_sleeps);
    EXPECT_LE(ticks.longest_sleep, c.ms + 1);
  }
}

TEST(WaitTimeout, EndsOnTheSignalThatWakesItsSleep) {
  // The wait sleeps in short pieces (a sleep that wakes at once and lets
  // 1 ms pass on each reading); the box thread's signal comes with the
  // third sleep and ends the wait long before the time.
  SteppingTicks ticks(0xffffff00u, 1, 0);
  ticks.set_on_sleep = 3;
  platform::Event acknowledged;
  WaitTimeout(60000, ticks, &acknowledged);
  EXPECT_EQ(ticks.sleeps, 3);
  EXPECT_EQ(ticks.reads, 1 + 4);
}

TEST(WaitTimeout, OnTheOsClockItSleepsUntilTheTimeOrTheSignal) {
  // Real time: generous bounds, for a shared machine.
  using Clock = std::chrono::steady_clock;
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                 t)
        .count();
  };
  auto start = Clock::now();
  WaitTimeout(1000, OsTicks());
  EXPECT_GE(ms_since(start), 1000);
  EXPECT_LT(ms_since(start), 3000);

  platform::Event acknowledged;
  start = Clock::now();
  std::thread box([&acknowledged] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    acknowledged.Set();
  });
  WaitTimeout(60000, OsTicks(), &acknowledged);
  box.join();
  EXPECT_GE(ms_since(start), 150);
  EXPECT_LT(ms_since(start), 5000) << "the signal did not end the wait";
}

}  // namespace
}  // namespace present
