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
  void Execute() override {
    ran = true;
    while (!go) std::this_thread::yield();
    Terminate();
  }
};

TEST(TThread, BodyRunsOnlyAfterResumeAndWaitForSeesItsEnd) {
  GatedThread thread;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(thread.ran) << "created suspended";
  EXPECT_FALSE(thread.Terminated());

  ASSERT_TRUE(thread.Resume());
  EXPECT_FALSE(thread.WaitFor(0));
  EXPECT_FALSE(thread.WaitFor(20));
  EXPECT_TRUE(thread.ran);

  thread.go = true;
  EXPECT_TRUE(thread.WaitFor());
  EXPECT_TRUE(thread.Terminated());
  EXPECT_TRUE(thread.terminated_flag().load());
  EXPECT_TRUE(thread.WaitFor(0)) << "stays ended";
}

TEST(TThread, NeverResumedIsReleasedWithoutRunningOrWaiting) {
  auto thread = std::make_unique<GatedThread>();
  EXPECT_TRUE(thread->WaitFor(0)) << "nothing to wait for";
  const std::atomic<bool>* ran = &thread->ran;
  EXPECT_FALSE(ran->load());
  thread.reset();  // must neither hang nor run the body
}

}  // namespace
}  // namespace platform
