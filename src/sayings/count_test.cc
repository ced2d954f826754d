/*
 * Holds the parallel count and its checkpoint table to slow, plain references. The table is first
 * tried alone; then ExpectSameAsOnePass counts data in stretches and compares the lines, the
 * checkpoints and every line read from a checkpoint with a walk from the front, on chosen cuts and
 * on random data. A UTF-16 test does the same against the narrow text its data was widened from.
 * Sources that fail, throw or hand out further sources show what CountInParallel does with errors,
 * exceptions and its threads.
 */
#include "sayings/count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "sayings/fake_source.h"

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
        // One line end for every three bytes, so the count an entry should hold follows from its
        // offset alone.
        checkpoints.Add(offset, offset / 3);
      }
      const auto& entries = checkpoints.entries();
      ASSERT_LE(entries.size(), capacity);
      ASSERT_FALSE(entries.empty());
      std::uint64_t gap = entries.front().offset;
      for (std::size_t i = 1; i < entries.size(); ++i) {
        ASSERT_LT(entries[i - 1].offset, entries[i].offset);
        EXPECT_EQ(entries[i].ends, entries[i].offset / 3);
        gap = std::max(gap, entries[i].offset - entries[i - 1].offset);
      }
      gap = std::max(gap, size - entries.back().offset);
      const std::uint64_t fair = size / capacity;
      // For capacity 64 over 1000000 bytes the stride doubles from 4 to 16384, within 2 * 15625 +
      // 8 = 31258. The 8 leaves room for the first strides where fair is near 0.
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
  for (const Checkpoint& c : kept) checkpoints.Add(c.offset, c.ends);
  struct {
    std::uint64_t line;
    std::uint64_t offset;
  } const kCases[] = {{0, 0},  {1, 0},  {2, 0},    {3, 40},
                      {5, 40}, {6, 50}, {1000, 50}};
  for (const auto& c : kCases) {
    const Checkpoint from = checkpoints.Before(c.line);
    EXPECT_EQ(from.offset, c.offset) << "line " << c.line;
    EXPECT_LT(from.ends, std::max<std::uint64_t>(c.line, 1)) << c.line;
  }
}

// Searching an empty range gives its begin, so Before returns a default Checkpoint: offset 0 with
// 0 ends.
TEST(Checkpoints, AnEmptyTableStartsAtTheFront) {
  const Checkpoints none;
  EXPECT_EQ(none.Before(7).offset, 0u);
  EXPECT_EQ(none.Before(7).ends, 0u);
  EXPECT_EQ(none.entries().capacity(), 0u) << "no memory before it is needed";
}

}  // namespace
}  // namespace sayings

namespace sayings {
namespace {

const LineEnds kBothRules[] = {kCrLineEnds, kAnyLineEnds};

bool EndsLineAt(const std::string& data, std::size_t i, LineEnds rules) {
  return EndsLine(data[i], i > 0 && data[i - 1] == '\r', rules);
}

// The line rules, byte by byte: the lines before the first Ctrl-Z.
std::uint64_t ReferenceCount(const std::string& data, LineEnds rules) {
  // Without a Ctrl-Z, find gives npos, the largest value, and min falls back to the size.
  const std::size_t end = std::min(data.find('\x1a'), data.size());
  std::uint64_t lines = 0;
  // Each pass is one line, counted even if the data ends before a line end does: "A\r\nB" stops at
  // the CR, steps over the LF, then runs to the end, giving 2. Empty data gives 0.
  for (std::size_t i = 0; i < end; ++lines) {
    while (i < end && !EndsLineAt(data, i, rules)) ++i;
    if (i < end && data[i++] == '\r' && i < end && data[i] == '\n') ++i;
  }
  return lines;
}

std::uint64_t EndsBefore(const std::string& data, std::uint64_t offset,
                         LineEnds rules) {
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < offset; ++i) ends += EndsLineAt(data, i, rules);
  return ends;
}

// Counts in stretches and checks the count, the checkpoints and every line
// read from its checkpoint against a plain reader from the front.
void ExpectSameAsOnePass(const std::string& data,
                         const std::vector<std::uint64_t>& starts,
                         std::size_t block, std::size_t capacity,
                         LineEnds rules, const std::string& rules_label) {
  const std::string label =
      rules_label + (rules.bare_lf ? " (any ends)" : " (CR ends)");
  StringSource source(data);
  Tally tally;
  // Only the capacity counts here: each stretch has a stride of its own, one block, and Append
  // ignores this one.
  Checkpoints checkpoints(capacity, 1, 1);
  ASSERT_EQ(CountInParallel(source, starts, block, rules, &tally, &checkpoints),
            0)
      << label;
  const std::uint64_t lines = ReferenceCount(data, rules);
  ASSERT_EQ(tally.Lines(rules), lines) << label;
  EXPECT_EQ(tally.BeginsWithUtf8Mark(), data.starts_with("\xef\xbb\xbf"))
      << label;
  EXPECT_LE(checkpoints.entries().size(), capacity) << label;
  const std::size_t data_end = std::min(data.find('\x1a'), data.size());
  std::uint64_t last_offset = 0;
  for (const Checkpoint& c : checkpoints.entries()) {
    ASSERT_LE(c.offset, data_end) << label;
    ASSERT_GE(c.offset, last_offset) << label;
    last_offset = c.offset;
    ASSERT_EQ(c.ends, EndsBefore(data, c.offset, rules))
        << label << " checkpoint at " << c.offset;
  }
  // Goes one past the last line, which must not be reached from its checkpoint either.
  for (std::uint64_t i = 0; i <= lines; ++i) {
    const Checkpoint from = checkpoints.Before(i);
    StringSource again(data);
    // Begins at the checkpoint and skips the lines that end between it and line i. Before gives at
    // most i ends, so the difference below does not wrap.
    BlockReader reader(again, rules, block, from.offset);
    std::string line;
    bool reached = false;
    ASSERT_EQ(reader.ReadLine(i - from.ends, &line, &reached), 0);
    EXPECT_EQ(reached ? line : "(none)", LineFromTheFront(data, i, rules))
        << label << " line " << i;
  }
}

// With cut 3, "AB\r\nCD\r\nE" splits into "AB\r" and "\nCD\r\nE"; the count must still be 3 under
// both rules. Cuts of 0 and 50 give an empty first and an empty second stretch.
TEST(CountInParallel, StretchesThatSplitLineEndsAndCtrlZ) {
  // Each case puts the start of the second stretch at `cut`.
  struct {
    const char* label;
    std::string data;
    std::uint64_t cut;
  } const kCases[] = {
      {"between CR and LF", "AB\r\nCD\r\nE", 3},
      {"right after CR LF", "AB\r\nCD\r\nE", 4},
      {"on a CR", "AB\r\nCD\r\nE", 2},
      {"bare CR at the end of the first", "AB\rCD", 3},
      {"on the Ctrl-Z", "AB\r\nC\x1a\r\nD\r\n", 6},
      {"after the Ctrl-Z", "AB\r\nC\x1a\r\nD\r\n", 8},
      {"Ctrl-Z first in the second",
       "AB\r\n\x1a"
       "CD",
       4},
      {"inside a long line", "A\r\n" + std::string(500, 'x') + "\r\nB", 200},
      {"second stretch only an LF", "AB\r\n", 3},
      {"second stretch only a CR", "AB\r", 2},
      {"second stretch empty", "AB\r\nC", 5},
      {"second stretch past the end", "AB\r\nC", 50},
      {"first stretch empty", "AB\r\nC", 0},
      {"empty file", "", 0},
      {"LF then the open last line", "A\r\n\nB", 3},
      {"LF file, on an LF", "AB\nCD\nE", 2},
      {"LF file, after an LF", "AB\nCD\nE", 3},
      {"LF CR split", "AB\n\rCD", 3},
      {"a mark, then split",
       "\xef\xbb\xbf"
       "A\r\nB",
       1},
  };
  for (const auto& c : kCases) {
    // Blocks of 1 put a block end after every byte, while 4096 holds any of the cases whole.
    for (const std::size_t block : {1, 2, 7, 4096}) {
      for (const LineEnds rules : kBothRules) {
        ExpectSameAsOnePass(
            c.data, {0, c.cut}, block, 8, rules,
            std::string(c.label) + " block " + std::to_string(block));
      }
    }
  }
}

TEST(CountInParallel, AgreesWithOnePassOnRandomData) {
  std::mt19937 rng(1222);
  const char kAlphabet[] = {'A', '\r', '\n', '\x1a', '\0'};
  // The weights add up to 77. CR and LF have 12 each, so CR LF pairs are frequent; Ctrl-Z has 1,
  // so long data often ends early and later stretches must not count.
  std::discrete_distribution<int> pick({50, 12, 12, 1, 2});
  for (int round = 0; round < 300; ++round) {
    std::string data(std::uniform_int_distribution<int>(0, 600)(rng), ' ');
    for (char& c : data) c = kAlphabet[pick(rng)];
    std::vector<std::uint64_t> starts(
        std::uniform_int_distribution<int>(1, 9)(rng), 0);
    // Starts can fall up to 2 past the end and can repeat, which gives empty stretches. The first
    // stays 0, also after the sort.
    std::uniform_int_distribution<std::uint64_t> at(0, data.size() + 2);
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] = at(rng);
    std::sort(starts.begin(), starts.end());
    const std::size_t block = std::uniform_int_distribution<int>(1, 70)(rng);
    // May be less than the stretches need: 2 over 9 stretches is a share of 0, raised to 2 each,
    // so Append can meet a full table.
    const std::size_t capacity = std::uniform_int_distribution<int>(2, 40)(rng);
    for (const LineEnds rules : kBothRules) {
      ExpectSameAsOnePass(data, starts, block, capacity, rules,
                          "random " + std::to_string(round));
    }
  }
}

// In UTF-16 units, stretches begin on a unit (CountLines puts them there);
// the count, the checkpoints and every line read from its checkpoint are
// those of the narrow text, unit for byte.
TEST(CountInParallel, AgreesWithOnePassInUtf16Units) {
  std::mt19937 rng(34);
  const char kAlphabet[] = {'A', '\r', '\n', '\x1a', '\0'};
  std::discrete_distribution<int> pick({50, 12, 12, 1, 2});
  for (int round = 0; round < 200; ++round) {
    std::string narrow(std::uniform_int_distribution<int>(0, 300)(rng), ' ');
    for (char& c : narrow) c = kAlphabet[pick(rng)];
    if (round % 2 == 1) narrow += '\x7f';  // a byte left over
    // Every third round is big-endian. Rounds 0 and 3 differ in parity, as do 1 and 2, so each
    // byte order comes with and without the byte left over.
    const Units units = round % 3 == 0 ? Units::kUtf16Be : Units::kUtf16Le;
    const std::string data = Widen(narrow, units);
    std::vector<std::uint64_t> starts(
        std::uniform_int_distribution<int>(1, 9)(rng), 0);
    std::uniform_int_distribution<std::uint64_t> at(0, narrow.size() + 2);
    // Drawn in units and doubled into bytes, since a start inside a unit would pair the wrong
    // bytes.
    for (std::size_t i = 1; i < starts.size(); ++i) starts[i] = 2 * at(rng);
    std::sort(starts.begin(), starts.end());
    const std::size_t block = std::uniform_int_distribution<int>(1, 70)(rng);
    for (const LineEnds bytes : kBothRules) {
      const LineEnds rules{.bare_lf = bytes.bare_lf, .units = units};
      const std::string label = "round " + std::to_string(round);
      StringSource source(data);
      Tally tally;
      Checkpoints checkpoints(8, 1, 1);
      ASSERT_EQ(
          CountInParallel(source, starts, block, rules, &tally, &checkpoints),
          0);
      const std::uint64_t lines = ReferenceCount(narrow, bytes);
      ASSERT_EQ(tally.Lines(rules), lines) << label;
      for (const Checkpoint& c : checkpoints.entries()) {
        ASSERT_EQ(c.ends, EndsBefore(narrow, c.offset / 2, bytes))
            << label << " checkpoint at " << c.offset;
      }
      for (std::uint64_t i = 0; i <= lines; ++i) {
        const Checkpoint from = checkpoints.Before(i);
        StringSource again(data);
        BlockReader reader(again, rules, block, from.offset);
        std::string line;
        bool reached = false;
        ASSERT_EQ(reader.ReadLine(i - from.ends, &line, &reached), 0);
        // The marker for a missing line is not text of the file, so it is compared as it is and
        // not widened.
        const std::string want = LineFromTheFront(narrow, i, bytes);
        EXPECT_EQ(reached ? line : "(none)",
                  want == "(none)" ? want : Widen(want, units))
            << label << " line " << i;
      }
    }
  }
}

TEST(CountInParallel, ReportsAReadErrorOnlyBeforeTheEndOfTheData) {
  constexpr int kError = 5;
  struct {
    const char* label;
    std::string data;
    // Both lengths, 12 and 13, split at 0, 3, 6 and 9. So 2 is in the first stretch and 10 in the
    // last, while 9 is in a fourth stretch that the join leaves out after the Ctrl-Z.
    std::size_t fail_at;
    bool fails;
  } const kCases[] = {
      {"in the first stretch", "A\r\nB\r\nC\r\nD\r\n", 2, true},
      {"in the last stretch", "A\r\nB\r\nC\r\nD\r\n", 10, true},
      {"after a Ctrl-Z in the first", "A\x1a\r\nB\r\nC\r\nD\r\n", 9, false},
      {"never", "A\r\nB\r\nC\r\nD\r\n", SIZE_MAX, false},
  };
  for (const auto& c : kCases) {
    StringSource source(c.data, SIZE_MAX, c.fail_at, kError);
    Tally tally;
    Checkpoints checkpoints;
    const int err = CountInParallel(source, SplitEvenly(c.data.size(), 4), 2,
                                    kSystemLineEnds, &tally, &checkpoints);
    EXPECT_EQ(err, c.fails ? kError : 0) << c.label;
    // After an error the tally holds just the stretches before the failed one, so there is no full
    // count to compare.
    if (!c.fails) {
      EXPECT_EQ(tally.Lines(kSystemLineEnds),
                ReferenceCount(c.data, kSystemLineEnds))
          << c.label;
    }
  }
}

// A source that runs out of memory when a stretch reads from `at` on, as an
// allocation on a counting thread can.
class ThrowingSource : public StringSource {
 public:
  ThrowingSource(std::string data, std::uint64_t at)
      : StringSource(std::move(data)), at_(at) {}
  int ReadAt(std::uint64_t offset, char* buf, std::size_t cap,
             std::size_t* got) override {
    // Looks only at where a read begins; one that starts before at_ goes through even if it runs
    // past it.
    if (offset >= at_) throw std::bad_alloc();
    return StringSource::ReadAt(offset, buf, cap, got);
  }

 private:
  std::uint64_t at_;
};

TEST(CountInParallel, OutOfMemoryOnAnyStretchReachesTheCaller) {
  const std::string data = "A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\n";
  // The 24 bytes split at 0, 6, 12 and 18: from 0 every stretch throws, from 9 the second and
  // later ones, from 20 the last alone.
  for (const std::uint64_t at : {0u, 9u, 20u}) {
    ThrowingSource source(data, at);
    Tally tally;
    Checkpoints checkpoints;
    EXPECT_THROW(CountInParallel(source, SplitEvenly(data.size(), 4), 2,
                                 kSystemLineEnds, &tally, &checkpoints),
                 std::bad_alloc)
        << "from " << at;
  }
}

// Hands each other thread a source of its own over the same bytes, as the
// Windows file does, and counts what it handed out.
class SharingSource : public StringSource {
 public:
  explicit SharingSource(const std::string& data)
      : StringSource(data), data_(data) {}
  std::unique_ptr<ByteSource> ForAnotherThread() override {
    // Called on the counting threads, perhaps several at a time, so the counter is atomic and
    // data_ is only read.
    ++handed_out;
    return std::make_unique<StringSource>(data_);
  }
  std::atomic<int> handed_out{0};

 private:
  std::string data_;
};

TEST(CountInParallel, EachOtherThreadReadsThroughASourceOfItsOwn) {
  std::string data;
  // These are 3890 bytes in all, so the starts are 0, 972, 1944 and 2916, and the shared source
  // may serve at most 972 + 64 = 1036.
  for (int i = 0; i < 400; ++i) data += "line " + std::to_string(i) + "\r\n";
  const std::vector<std::uint64_t> starts = SplitEvenly(data.size(), 4);
  SharingSource source(data);
  Tally tally;
  Checkpoints checkpoints;
  ASSERT_EQ(CountInParallel(source, starts, 64, kSystemLineEnds, &tally,
                            &checkpoints),
            0);
  EXPECT_EQ(tally.Lines(kSystemLineEnds), 400u);
  EXPECT_EQ(source.handed_out.load(), 3);
  // The first stretch alone, and the few bytes past it that tell where its
  // last line ends, came through the shared one.
  EXPECT_LE(source.served(), starts[1] + 64);
}

TEST(CountInParallel, ThinsEachStretchsShareOfTheTable) {
  // 64 stretches of 8 KiB with blocks of 64 bytes: far more block ends than
  // the table holds.
  std::string data;
  while (data.size() < 512 * 1024) data += "a saying\r\n";
  Tally tally;
  // Each stretch gets 256 / 64 = 4 entries for the ends of 8192 / 64 = 128 blocks, so it has to
  // thin its table several times.
  Checkpoints checkpoints(256, 64, 64);
  StringSource source(data);
  ASSERT_EQ(CountInParallel(source, SplitEvenly(data.size(), 64), 64,
                            kSystemLineEnds, &tally, &checkpoints),
            0);
  EXPECT_EQ(tally.Lines(kSystemLineEnds),
            ReferenceCount(data, kSystemLineEnds));
  const auto& entries = checkpoints.entries();
  EXPECT_LE(entries.size(), 256u);
  // Still spread over the whole file, none far from the next.
  ASSERT_GE(entries.size(), 64u);
  std::uint64_t gap = entries.front().offset;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    gap = std::max(gap, entries[i].offset - entries[i - 1].offset);
  }
  EXPECT_LE(gap, 8u * 1024);
  EXPECT_GE(entries.back().offset, data.size() - 8 * 1024);
}

// 7 bytes in 3 parts start at 0, 2 and 4, the last being 3 long. In 15 parts all of them start at
// 0 and the last holds everything. The remainder is below parts, which the bound on the last
// stretch allows for.
TEST(SplitEvenly, CoversTheSizeInRisingStarts) {
  for (const std::uint64_t size : {0ull, 1ull, 7ull, 1ull << 33}) {
    for (const std::size_t parts : {1, 3, 15}) {
      const auto starts = SplitEvenly(size, parts);
      ASSERT_EQ(starts.size(), parts);
      EXPECT_EQ(starts[0], 0u);
      EXPECT_TRUE(std::is_sorted(starts.begin(), starts.end()));
      EXPECT_LE(starts.back(), size);
      // The last stretch is not much longer than the others.
      EXPECT_LE(size - starts.back(), size / parts + parts);
    }
  }
}

}  // namespace
}  // namespace sayings
