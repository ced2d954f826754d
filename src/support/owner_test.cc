#include "support/owner.h"

#include <gtest/gtest.h>

#include <vector>

namespace support {
namespace {

// Records every close, so that a double close or a leak shows.
std::vector<int> closed;

struct FakeTraits {
  using Value = int;
  static int None() { return 0; }
  static bool Valid(int v) { return v > 0; }
  static void Close(int v) { closed.push_back(v); }
};
using FakeOwner = Owner<FakeTraits>;

TEST(Owner, ClosesWhatItHoldsOnceAndNothingElse) {
  closed.clear();
  {
    FakeOwner none;
    FakeOwner invalid(-4);
    FakeOwner held(7);
    EXPECT_TRUE(held.valid());
    EXPECT_FALSE(invalid.valid());
    held.Reset(8);
    EXPECT_EQ(closed, std::vector<int>{7});
    FakeOwner given(9);
    EXPECT_EQ(given.Release(), 9);
    EXPECT_EQ(given.get(), 0);
  }
  EXPECT_EQ(closed, (std::vector<int>{7, 8}));
}

}  // namespace
}  // namespace support
