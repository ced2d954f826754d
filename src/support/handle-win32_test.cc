#include "support/handle-win32.h"

#include <gtest/gtest.h>

namespace support {
namespace {

bool IsOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != 0;
}

TEST(Handle, ClosesTheHandleItHoldsAndLetsAReleasedOneGo) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE kept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(kept, nullptr);
  {
    Handle owner(event);
    Handle given(kept);
    Handle none(INVALID_HANDLE_VALUE);  // what CreateFileW gives for none
    EXPECT_FALSE(none.valid());
    EXPECT_EQ(given.Release(), kept);
    EXPECT_TRUE(IsOpen(event));
  }
  EXPECT_FALSE(IsOpen(event));
  EXPECT_TRUE(IsOpen(kept));
  CloseHandle(kept);
}

}  // namespace
}  // namespace support
