#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// The standard library's threads, none from the nth one asked for on.
class RefusingThreads : public Threads {
 public:
  explicit RefusingThreads(int refuse_from) : refuse_from_(refuse_from) {}
  std::jthread Start(std::function<void()> body) override {
    if (++asked_ >= refuse_from_) return {};
    return Threads::Start(std::move(body));
  }

 private:
  int refuse_from_;
  int asked_ = 0;
};

// A body that runs until it is let go, then sets the terminated flag.
class GatedThread : public TThread {
 public:
  std::atomic<bool> ran{false};
  std::atomic<bool> go{false};

 protected:
  ~GatedThread() override = default;

  void Execute() override {
    ran = true;
    while (!go) std::this_thread::yield();
    Terminate();
  }
};

TEST(TThread, BodyRunsOnlyAfterResumeAndWaitForSeesItsEnd) {
  auto thread = MakeThread<GatedThread>();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(thread->ran) << "created suspended";
  EXPECT_FALSE(thread->Terminated());

  ASSERT_TRUE(thread->Resume());
  EXPECT_FALSE(thread->WaitFor(0));
  EXPECT_FALSE(thread->WaitFor(20));
  EXPECT_TRUE(thread->ran);

  thread->go = true;
  EXPECT_TRUE(thread->WaitFor());
  EXPECT_TRUE(thread->Terminated());
  EXPECT_TRUE(thread->terminated_flag().IsSet());
  EXPECT_TRUE(thread->WaitFor(0)) << "stays ended";
}

TEST(TThread, NeverResumedIsReleasedWithoutRunningOrWaiting) {
  auto thread = MakeThread<GatedThread>();
  EXPECT_TRUE(thread->WaitFor(0)) << "nothing to wait for";
  const std::atomic<bool>* ran = &thread->ran;
  EXPECT_FALSE(ran->load());
  thread.reset();  // must neither hang nor run the body
}

// A body that is still busy with its own members when its owner lets go.
class SlowThread : public TThread {
 public:
  explicit SlowThread(std::atomic<int>& done) : done_(done) {}

 protected:
  ~SlowThread() override { member_ = -1; }

  void Execute() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Touches the derived part: gone already if the release did not wait.
    done_ = member_;
  }

 private:
  std::atomic<int>& done_;
  int member_ = 7;
};

TEST(TThread, ReleaseWaitsForTheBodyBeforeTheObjectGoes) {
  std::atomic<int> done{0};
  auto thread = MakeThread<SlowThread>(done);
  ASSERT_TRUE(thread->Resume());
  thread.reset();
  EXPECT_EQ(done.load(), 7) << "the body ran on a destroyed object";
}

TEST(RunConcurrently, RunsEveryJobOnceAndAllAtOnce) {
  for (const std::size_t n : {0, 1, 2, 15}) {
    std::vector<std::atomic<int>> runs(n);
    std::atomic<std::size_t> arrived{0};
    std::atomic<bool> all_met{true};
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    RunConcurrently(n, [&](std::size_t i) {
      ++runs[i];
      ++arrived;
      // Each job waits for all the others: jobs run one after the other
      // would wait here in vain.
      while (arrived.load() < n) {
        if (std::chrono::steady_clock::now() > give_up) {
          all_met = false;
          return;
        }
      }
    });
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_TRUE(all_met) << n << " jobs";
  }
}

TEST(TThread, ResumeSaysWhenNoThreadWasToBeHad) {
  RefusingThreads none(1);
  auto thread = MakeThread<GatedThread>();
  EXPECT_FALSE(thread->Resume(none));
  EXPECT_TRUE(thread->WaitFor(0)) << "nothing to wait for";
  EXPECT_FALSE(thread->ran);
  thread.reset();  // must neither hang nor run the body
}

// A body that waits at a gate that its test opens, and notes in memory of
// the test's own when its object goes.
class StuckThread : public TThread {
 public:
  StuckThread(Event& gate, std::atomic<bool>& gone)
      : gate_(gate), gone_(gone) {}

 protected:
  ~StuckThread() override { gone_ = true; }
  void Execute() override {
    while (!gate_.Wait(1000)) {
    }
  }

 private:
  Event& gate_;
  std::atomic<bool>& gone_;
};

TEST(TThread, ReleasingAStuckBodyDoesNotHangAndTheBodyEndsItsObject) {
  // Outlive the test, for an old release that waits for good.
  static Event gate;
  static std::atomic<bool> gone{false};
  static std::atomic<bool> released{false};
  auto thread = MakeThread<StuckThread>(gate, gone);
  ASSERT_TRUE(thread->Resume());
  std::thread owner([&thread] {
    thread.reset();
    released = true;
  });
  const auto start = std::chrono::steady_clock::now();
  while (!released && std::chrono::steady_clock::now() - start < 20s) {
    std::this_thread::sleep_for(5ms);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  const bool came_back = released.load();
  EXPECT_FALSE(gone) << "released while the body ran";
  gate.Set();
  owner.join();
  ASSERT_TRUE(came_back) << "the release waited for a stuck body";
  EXPECT_GE(took, 1500ms);
  EXPECT_LT(took, 15s);
  const auto ended = std::chrono::steady_clock::now();
  while (!gone && std::chrono::steady_clock::now() - ended < 10s) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone) << "the body did not end its object";
}

// Jobs that fail: each job waits until every job has started, so none can
// end the run while others still go, and notes that it got that far.
TEST(RunConcurrently, AJobsExceptionComesBackAfterEveryJobHasReturned) {
  constexpr std::size_t kJobs = 6;
  struct Case {
    const char* label;
    std::size_t thrower;
    int refuse_from;  // threads are refused from the nth one on
  } const kCases[] = {
      {"on a worker", 3, 99},
      {"in job 0, on the calling thread", 0, 99},
      {"on the calling thread, for want of a thread", 4, 3},
      {"the last job", kJobs - 1, 99},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    std::vector<std::atomic<int>> done(kJobs);
    std::atomic<std::size_t> arrived{0};
    RefusingThreads threads(c.refuse_from);
    bool threw = false;
    try {
      RunConcurrently(
          kJobs,
          [&](std::size_t i) {
            ++arrived;
            // Jobs run on the calling thread only once job 0 is done.
            const auto give_up = std::chrono::steady_clock::now() + 2s;
            while (arrived < kJobs &&
                   std::chrono::steady_clock::now() < give_up) {
              std::this_thread::yield();
            }
            if (i == c.thrower) throw std::bad_alloc();
            std::this_thread::sleep_for(20ms);
            ++done[i];
          },
          threads);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    EXPECT_TRUE(threw);
    for (std::size_t i = 0; i < kJobs; ++i) {
      EXPECT_EQ(done[i].load(), i == c.thrower ? 0 : 1) << i;
    }
  }
}

TEST(RunConcurrently, TheFirstFailingJobsExceptionWins) {
  try {
    RunConcurrently(4, [](std::size_t i) {
      if (i == 1) throw std::runtime_error("one");
      if (i == 3) throw std::runtime_error("three");
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "one");
  }
}

}  // namespace
}  // namespace platform
