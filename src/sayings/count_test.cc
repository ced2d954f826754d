#include "sayings/count.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sayings {
namespace {

// However many offsets come, the table keeps its capacity and stays spread
// over all of them, so the read of any line starts at most a stride or two
// before it.
TEST(Checkpoints, StaySpreadOverTheWholeFile) {
  for (const std::size_t capacity : {2, 5, 64, 4096}) {
    for (const std::uint64_t size : {100ull, 10000ull, 1000000ull}) {
      Checkpoints checkpoints(capacity, 4, 4);
      for (std::uint64_t offset = 1; offset <= size; ++offset) {
        checkpoints.Add(offset, offset / 3);
      }
      const auto& entries = checkpoints.entries();
      ASSERT_LE(entries.size(), capacity);
      ASSERT_FALSE(entries.empty());
      std::uint64_t gap = entries.front().offset;
      for (std::size_t i = 1; i < entries.size(); ++i) {
        ASSERT_LT(entries[i - 1].offset, entries[i].offset);
        EXPECT_EQ(entries[i].crs, entries[i].offset / 3);
        gap = std::max(gap, entries[i].offset - entries[i - 1].offset);
      }
      gap = std::max(gap, size - entries.back().offset);
      const std::uint64_t fair = size / capacity;
      EXPECT_LE(gap, 2 * fair + 8) << capacity << " of " << size;
      EXPECT_GE(entries.size(), std::min<std::uint64_t>(capacity / 2, size / 8))
          << capacity << " of " << size;
    }
  }
}

TEST(Checkpoints, BeforeGivesTheLastWithFewerCrsThanTheLine) {
  Checkpoints checkpoints(8, 1, 1);
  // A long line from 10 to 40 holds no CR: several checkpoints share a count.
  const Checkpoint kept[] = {{10, 2}, {20, 2}, {40, 2}, {50, 5}};
  for (const Checkpoint& c : kept) checkpoints.Add(c.offset, c.crs);
  struct {
    std::uint64_t line;
    std::uint64_t offset;
  } const kCases[] = {{0, 0},  {1, 0},  {2, 0},    {3, 40},
                      {5, 40}, {6, 50}, {1000, 50}};
  for (const auto& c : kCases) {
    const Checkpoint from = checkpoints.Before(c.line);
    EXPECT_EQ(from.offset, c.offset) << "line " << c.line;
    EXPECT_LT(from.crs, std::max<std::uint64_t>(c.line, 1)) << c.line;
  }
}

TEST(Checkpoints, AnEmptyTableStartsAtTheFront) {
  const Checkpoints none;
  EXPECT_EQ(none.Before(7).offset, 0u);
  EXPECT_EQ(none.Before(7).crs, 0u);
  EXPECT_EQ(none.entries().capacity(), 0u) << "no memory before it is needed";
}

}  // namespace
}  // namespace sayings
