#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/box/box.h"
#include "platform/platform.h"
#include "present/msgbox.h"
#include "present/console.h"

namespace platform {
namespace {

using present::BoxResult;
using present::BoxTrouble;

bool NoDisplay() {
  const char* display = std::getenv("DISPLAY");
  return display == nullptr || *display == '\0';
}

// The box flow with the system's own MessageBoxA, its thread created
// suspended and then resumed, and the real clock. Without a display Wine's
// box cannot come up: the flow must still wait out its time and end.
TEST(SystemBox, FlowWaitsOutItsTimeAndEnds) {
  const auto box = NewSystemBox();
  std::string Saying = "first|second";
  const std::uint32_t start = TickCount();
  present::PresentInBox(Saying, 1000, *box, Ticks());
  const std::uint32_t elapsed = TickCount() - start;
  EXPECT_GT(elapsed, 1000u);
  EXPECT_LT(elapsed, 30000u) << "taken down, or ended, in good time";
  EXPECT_EQ(Saying, "first\r\nsecond") << "the box thread had it";
}

TEST(SystemBox, WithoutADisplayShowFailsAtOnce) {
  if (!NoDisplay()) GTEST_SKIP() << "a display is there";
  const auto box = NewSystemBox();
  const std::uint32_t start = TickCount();
  EXPECT_EQ(box->Show("text", "Sagelot32"), BoxResult::kFailed);
  EXPECT_LT(TickCount() - start, 30000u);
}

// On a slow system the box's failure can come after the take-down was asked
// for; it is still the reason no box was seen, and must be told.
TEST(SystemBox, AFailureAfterTheTakeDownIsStillAFailure) {
  if (!NoDisplay()) GTEST_SKIP() << "a display is there";
  const auto box = NewSystemBox();
  BoxResult result = BoxResult::kConfirmed;
  std::thread shower([&] { result = box->Show("text", "Sagelot32"); });
  while (!box->came_up()) std::this_thread::yield();
  box->TakeDown();
  shower.join();
  EXPECT_EQ(result, BoxResult::kFailed);
  EXPECT_EQ(box->trouble(), BoxTrouble::kOther);
}

}  // namespace
}  // namespace platform
