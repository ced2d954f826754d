#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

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

}  // namespace
}  // namespace platform
