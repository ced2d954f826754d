#include "sayings/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/thread.h"
#include "sayings/fake_source.h"

namespace sayings {
namespace {

using Lines = std::vector<std::string>;

const LineEnds kBothRules[] = {kCrLineEnds, kAnyLineEnds};

std::string RulesName(LineEnds rules) {
  return rules.bare_lf ? " (any line ends)" : " (CR line ends)";
}

// The line rules, byte by byte: obviously right and slow.
Lines ReferenceLines(const std::string& data, LineEnds rules) {
  Lines lines;
  std::size_t i = 0;
  const std::size_t end = std::min(data.find('\x1a'), data.size());
  const auto ends_line = [&](char c) {
    return c == '\r' || (rules.bare_lf && c == '\n');
  };
  while (i < end) {
    std::string line;
    while (i < end && !ends_line(data[i])) line += data[i++];
    if (i < end) {
      if (data[i++] == '\r' && i < end && data[i] == '\n') ++i;
    }
    lines.push_back(line);
  }
  return lines;
}

// The units of data under rules; a byte left over is one of its own.
std::vector<unsigned> UnitsOf(const std::string& data, LineEnds rules) {
  const std::size_t unit = UnitSize(rules);
  std::vector<unsigned> units;
  for (std::size_t i = 0; i + unit <= data.size(); i += unit) {
    units.push_back(UnitAt(data.data() + i, rules));
  }
  if (data.size() % unit != 0) units.push_back(0x10000);
  return units;
}

// Bytes of data before its first Ctrl-Z, or all.
std::size_t DataEnd(const std::string& data, LineEnds rules) {
  const std::vector<unsigned> units = UnitsOf(data, rules);
  const auto z = std::find(units.begin(), units.end(), 0x1au);
  return z == units.end()
             ? data.size()
             : static_cast<std::size_t>(z - units.begin()) * UnitSize(rules);
}

// Line ends before `offset` in the data, which ends at the first Ctrl-Z.
std::uint64_t EndsBefore(const std::string& data, std::uint64_t offset,
                         LineEnds rules) {
  const std::vector<unsigned> units = UnitsOf(data, rules);
  const std::size_t end =
      std::min(DataEnd(data, rules), static_cast<std::size_t>(offset)) /
      UnitSize(rules);
  std::uint64_t ends = 0;
  for (std::size_t i = 0; i < end; ++i) {
    ends += units[i] == '\r' || (rules.bare_lf && units[i] == '\n' &&
                                 !(i > 0 && units[i - 1] == '\r'));
  }
  return ends;
}

// Every line read from the checkpoint that `checkpoints` gives for it, as
// the second pass does. The checkpoints must lie within the data and know
// the CRs before them.
void ExpectReadsFromCheckpoints(const std::string& data, const Lines& lines,
                                const Checkpoints& checkpoints,
                                std::size_t block, LineEnds rules,
                                const std::string& label) {
  const std::size_t data_end = DataEnd(data, rules);
  const std::size_t unit = UnitSize(rules);
  for (const Checkpoint& c : checkpoints.entries()) {
    EXPECT_LE(c.offset, data_end) << label;
    // On a unit, or at the end past a byte left over.
    EXPECT_TRUE(c.offset % unit == 0 || c.offset == data.size())
        << label << " checkpoint at " << c.offset;
    EXPECT_EQ(c.ends, EndsBefore(data, c.offset, rules))
        << label << " checkpoint at " << c.offset;
    if (rules.bare_lf && c.offset > 0) {
      EXPECT_FALSE(EndsInCr(data.data(), c.offset, rules))
          << label << " at " << c.offset;
    }
  }
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    const Checkpoint from = checkpoints.Before(i);
    // The room the second pass gives a long line must hold it.
    const std::uint64_t longest =
        checkpoints.After(i, data.size()) - from.offset;
    if (i < lines.size()) {
      EXPECT_GE(longest, lines[i].size()) << label << " line " << i;
    }
    StringSource source(data);
    BlockReader reader(source, rules, block, from.offset);
    std::string line = "junk";
    bool reached = false;
    ASSERT_EQ(reader.ReadLine(i - from.ends, &line, &reached, longest), 0);
    EXPECT_EQ(reached, i < lines.size())
        << label << " line " << i << " from " << from.offset;
    EXPECT_EQ(line, i < lines.size() ? lines[i] : "")
        << label << " line " << i << " from " << from.offset;
  }
}

const std::size_t kBlocks[] = {
    1, 2, 3, 5, 63, 64, 65, 127, 128, 129, BlockReader::kBlockSize};

// Counts and reads every line of data with every block size under rules,
// and checks that a line past the end is reported as not reached.
void ExpectLines(const std::string& data, const Lines& lines, LineEnds rules,
                 const std::string& rules_label,
                 const std::vector<std::size_t>& blocks = {std::begin(kBlocks),
                                                           std::end(kBlocks)}) {
  const std::string label = rules_label + RulesName(rules);
  for (const std::size_t block : blocks) {
    StringSource counted(data);
    BlockReader counter(counted, rules, block);
    std::uint64_t count = 99;
    ASSERT_EQ(counter.CountLines(&count), 0);
    EXPECT_EQ(count, lines.size()) << label << " block " << block;
    // A checkpoint after every block, the table thinned out time and again.
    for (const std::size_t capacity : {2, 3, 64}) {
      StringSource source(data);
      BlockReader checked(source, rules, block);
      Checkpoints checkpoints(capacity, 1, 1);
      ASSERT_EQ(checked.CountLines(&count, &checkpoints), 0);
      EXPECT_EQ(count, lines.size()) << label << " block " << block;
      EXPECT_LE(checkpoints.entries().size(), capacity) << label;
      ExpectReadsFromCheckpoints(data, lines, checkpoints, block, rules,
                                 label + " block " + std::to_string(block) +
                                     " capacity " + std::to_string(capacity));
    }
    for (std::size_t i = 0; i <= lines.size(); ++i) {
      StringSource read(data);
      BlockReader reader(read, rules, block);
      std::string line = "junk";
      bool reached = false;
      ASSERT_EQ(reader.ReadLine(i, &line, &reached), 0);
      if (i < lines.size()) {
        EXPECT_TRUE(reached) << label << " line " << i << " block " << block;
        EXPECT_EQ(line, lines[i])
            << label << " line " << i << " block " << block;
      } else {
        EXPECT_FALSE(reached) << label << " past the end, block " << block;
        EXPECT_EQ(line, "") << label << " past the end, block " << block;
      }
    }
    // One reader walks all lines, each call taking up where the last ended.
    StringSource walked(data);
    BlockReader walker(walked, rules, block);
    for (std::size_t i = 0; i <= lines.size(); ++i) {
      std::string line = "junk";
      bool reached = false;
      ASSERT_EQ(walker.ReadLine(0, &line, &reached), 0);
      EXPECT_EQ(reached, i < lines.size())
          << label << " walk " << i << " block " << block;
      EXPECT_EQ(line, i < lines.size() ? lines[i] : "")
          << label << " walk " << i << " block " << block;
    }
    // The same walk with each line streamed: its pieces make the line, and
    // its line end is consumed as ReadLine consumes it.
    StringSource streamed(data);
    BlockReader streamer(streamed, rules, block);
    for (std::size_t i = 0; i <= lines.size(); ++i) {
      std::string line;
      bool empty_piece = false;
      bool reached = false;
      ASSERT_EQ(streamer.StreamLine(
                    0,
                    [&](std::string_view piece) {
                      empty_piece |= piece.empty();
                      line += piece;
                      return true;
                    },
                    &reached),
                0);
      EXPECT_FALSE(empty_piece) << label << " stream " << i;
      EXPECT_EQ(reached, i < lines.size())
          << label << " stream " << i << " block " << block;
      EXPECT_EQ(line, i < lines.size() ? lines[i] : "")
          << label << " stream " << i << " block " << block;
    }
  }
}

// One table, a column for each system's rules: Windows reads CR line ends
// (a bare LF is a byte of the line), Linux any line end.
struct RulesCase {
  std::string label;
  std::string data;
  Lines cr_ends;   // kCrLineEnds
  Lines any_ends;  // kAnyLineEnds
};
const RulesCase kRulesCases[] = {
    {"two ended lines", "A\r\nB\r\n", {"A", "B"}, {"A", "B"}},
    {"last line open", "A\r\nB", {"A", "B"}, {"A", "B"}},
    {"empty third", "A\r\nB\r\n\r\n", {"A", "B", ""}, {"A", "B", ""}},
    {"one line end", "\r\n", {""}, {""}},
    {"empty file", "", {}, {}},
    {"ctrl-z ends the data",
     "A\x1a"
     "B\r\n",
     {"A"},
     {"A"}},
    {"ctrl-z first",
     "\x1a"
     "A\r\n",
     {},
     {}},
    {"bare LFs", "A\nB\n", {"A\nB\n"}, {"A", "B"}},
    {"LF file, last line open", "A\nB", {"A\nB"}, {"A", "B"}},
    {"LF file, empty line", "A\n\nB\n", {"A\n\nB\n"}, {"A", "", "B"}},
    {"bare CR", "A\rB", {"A", "B"}, {"A", "B"}},
    {"CR CR LF", "A\r\r\nB", {"A", "", "B"}, {"A", "", "B"}},
    {"LF after CR LF", "A\r\n\nB", {"A", "\nB"}, {"A", "", "B"}},
    {"LF CR", "A\n\rB", {"A\n", "B"}, {"A", "", "B"}},
    {"mixed ends", "A\nB\r\nC\rD", {"A\nB", "C", "D"}, {"A", "B", "C", "D"}},
    {"NUL and high bytes",
     std::string("\0\x84\xff|x\r\n", 7),
     {std::string("\0\x84\xff|x", 5)},
     {std::string("\0\x84\xff|x", 5)}},
    {"lone LF", "\n", {"\n"}, {""}},
    {"lone CR", "\r", {""}, {""}},
    {"CR LF LF", "\r\n\n", {"", "\n"}, {"", ""}},
    {"ctrl-z after LF", "A\n\x1a", {"A\n"}, {"A"}},
    {"long line",
     std::string(1000, 'x') + "\r\nB",
     {std::string(1000, 'x'), "B"},
     {std::string(1000, 'x'), "B"}},
};

TEST(BlockReader, FollowsTheLineRules) {
  for (const auto& c : kRulesCases) {
    ASSERT_EQ(ReferenceLines(c.data, kCrLineEnds), c.cr_ends) << c.label;
    ASSERT_EQ(ReferenceLines(c.data, kAnyLineEnds), c.any_ends) << c.label;
    ExpectLines(c.data, c.cr_ends, kCrLineEnds, c.label);
    ExpectLines(c.data, c.any_ends, kAnyLineEnds, c.label);
  }
}

// The same table in UTF-16 units, both byte orders, also with a byte left
// over at the end: it is text of the last line, or a line of its own.
TEST(BlockReader, FollowsTheLineRulesInUtf16Units) {
  for (const Units units : {Units::kUtf16Le, Units::kUtf16Be}) {
    for (const bool odd : {false, true}) {
      for (const auto& c : kRulesCases) {
        const std::string narrow = odd ? c.data + "\x7f" : c.data;
        for (const LineEnds bytes : kBothRules) {
          const LineEnds rules{.bare_lf = bytes.bare_lf, .units = units};
          const std::string label = c.label +
                                    (units == Units::kUtf16Le ? " LE" : " BE") +
                                    (odd ? " odd" : "");
          ExpectLines(Widen(narrow, units),
                      Widen(ReferenceLines(narrow, bytes), units), rules,
                      label);
        }
      }
    }
  }
  // A read that ends inside a unit: the reader reads on to its end.
  const std::string data = Widen("ab\r\ncd\r\nef\x7f", Units::kUtf16Le);
  for (const LineEnds bytes : kBothRules) {
    const LineEnds rules{.bare_lf = bytes.bare_lf, .units = Units::kUtf16Le};
    for (std::size_t chunk = 1; chunk < 6; ++chunk) {
      StringSource source(data, chunk);
      BlockReader reader(source, rules, 7);
      std::uint64_t count = 0;
      ASSERT_EQ(reader.CountLines(&count), 0);
      EXPECT_EQ(count, 3u) << chunk;
      EXPECT_EQ(LineFromTheFront(data, 2, rules),
                Widen("ef\x7f", Units::kUtf16Le));
    }
  }
}

TEST(BlockReader, AgreesWithTheReferenceOnRandomData) {
  std::mt19937 rng(20261222);
  const char kAlphabet[] = {'A', '|', '\r', '\n', '\x1a', '\0', '\x84'};
  std::discrete_distribution<int> pick({40, 4, 10, 10, 1, 2, 3});
  for (int round = 0; round < 300; ++round) {
    std::string data(std::uniform_int_distribution<int>(0, 400)(rng), ' ');
    for (char& c : data) c = kAlphabet[pick(rng)];
    for (const LineEnds rules : kBothRules) {
      ExpectLines(data, ReferenceLines(data, rules), rules,
                  "random " + std::to_string(round));
    }
    // Fewer rounds in UTF-16: the same code, other units.
    if (round % 10 != 0) continue;
    for (const Units units : {Units::kUtf16Le, Units::kUtf16Be}) {
      for (const LineEnds bytes : kBothRules) {
        ExpectLines(Widen(data, units),
                    Widen(ReferenceLines(data, bytes), units),
                    {.bare_lf = bytes.bare_lf, .units = units},
                    "random UTF-16 " + std::to_string(round));
      }
    }
  }
}

TEST(BlockReader, CrLfAcrossShortReads) {
  // The source hands out fewer bytes than asked, so CR and LF arrive apart.
  const std::string data = "ab\r\ncd\r\nef";
  for (const LineEnds rules : kBothRules) {
    for (std::size_t chunk = 1; chunk < 5; ++chunk) {
      StringSource source(data, chunk);
      BlockReader reader(source, rules);
      std::string line;
      bool reached = false;
      ASSERT_EQ(reader.ReadLine(1, &line, &reached), 0);
      EXPECT_EQ(line, "cd") << RulesName(rules) << chunk;
      StringSource counted(data, chunk);
      BlockReader counter(counted, rules);
      std::uint64_t count = 0;
      ASSERT_EQ(counter.CountLines(&count), 0);
      EXPECT_EQ(count, 3u) << RulesName(rules) << chunk;
    }
  }
}

TEST(BlockReader, ReportsReadErrors) {
  const std::string data = "A\r\nB\r\nC\r\n";
  StringSource counted(data, 2, 4, 5);
  BlockReader counter(counted, kSystemLineEnds, 2);
  std::uint64_t count = 0;
  EXPECT_EQ(counter.CountLines(&count), 5);

  StringSource read(data, 2, 4, 5);
  BlockReader reader(read, kSystemLineEnds, 2);
  std::string line;
  bool reached = false;
  EXPECT_EQ(reader.ReadLine(2, &line, &reached), 5);
}

TEST(BlockReader, StreamsALongLineABlockAtATimeAndStopsWhenAsked) {
  std::string line(3 * BlockReader::kBlockSize + 17, 'x');
  StringSource source("A\r\n" + line + "\r\nB");
  BlockReader reader(source, kSystemLineEnds);
  std::vector<std::size_t> pieces;
  bool reached = false;
  ASSERT_EQ(reader.StreamLine(
                1,
                [&](std::string_view piece) {
                  pieces.push_back(piece.size());
                  return true;
                },
                &reached),
            0);
  EXPECT_TRUE(reached);
  std::size_t total = 0;
  for (const std::size_t n : pieces) {
    EXPECT_LE(n, BlockReader::kBlockSize);
    total += n;
  }
  EXPECT_EQ(total, line.size());

  StringSource stopped("A\r\n" + line);
  BlockReader stopper(stopped, kSystemLineEnds);
  int calls = 0;
  ASSERT_EQ(stopper.StreamLine(
                1, [&](std::string_view) { return ++calls < 2; }, &reached),
            0);
  EXPECT_EQ(calls, 2);
  EXPECT_LT(stopped.served(), 3 * BlockReader::kBlockSize) << "read on";

  // A read that fails midway: the pieces before it were handed on.
  StringSource failing(line, SIZE_MAX, 200000, 5);
  BlockReader failer(failing, kSystemLineEnds);
  std::string got;
  EXPECT_EQ(failer.StreamLine(
                0,
                [&](std::string_view piece) {
                  got += piece;
                  return true;
                },
                &reached),
            5);
  EXPECT_EQ(got, line.substr(0, 200000));
}

TEST(BlockReader, ReadsAVeryLongLineWhole) {
  std::string line(3 * BlockReader::kBlockSize + 17, 'x');
  line[BlockReader::kBlockSize - 1] = '|';
  StringSource source("A\r\n" + line + "\r\nB");
  BlockReader reader(source, kSystemLineEnds);
  std::string got;
  bool reached = false;
  ASSERT_EQ(reader.ReadLine(1, &got, &reached), 0);
  EXPECT_EQ(got, line);
}

TEST(BlockReader, LineEndsAndCtrlZOnBlockEdges) {
  // The vector scan works in chunks of 64 bytes and rounds of 63 chunks;
  // blocks of those sizes and others put CR, LF and Ctrl-Z on every edge.
  const std::vector<std::size_t> blocks = {64, 4032, 4096, 5000,
                                           BlockReader::kBlockSize};
  for (const std::size_t block : blocks) {
    for (const std::size_t at : {block - 1, block, block + 1, 2 * block - 1}) {
      const std::string head(at, 'x');
      const std::string cases[] = {
          head + "\r\nB\r\nC",        // CR LF on the edge
          head + "\rB\r\n",           // a bare CR on the edge
          head + "\x1a\r\nB",         // Ctrl-Z on the edge
          head + "\r\x1a" + "B\r\n",  // the data ends after the CR
          "A\r\n" + head + "\r\n\r\n",
          head + "\nB\n\nC",  // bare LFs on the edge
          head + "\n\rB",     // LF CR on the edge
      };
      for (const std::string& data : cases) {
        for (const LineEnds rules : kBothRules) {
          ExpectLines(
              data, ReferenceLines(data, rules), rules,
              "edge " + std::to_string(at) + " of " + std::to_string(block),
              {block, block - 1, block + 1});
        }
      }
    }
  }
}

// A small file touches few pages of the buffer, from the front or from a
// checkpoint, and whichever way the buffer was given.
TEST(BlockReader, ReadsTheFirstBytesInShortReads) {
  const std::string data = std::string(40000, 'x') + "\r\nB\r\n";
  for (const std::uint64_t start : {0, 1000}) {
    StringSource counted(data);
    ReadBuffer buffer(BlockReader::kBlockSize);
    std::uint64_t count = 0;
    ASSERT_EQ(
        BlockReader(counted, buffer, kSystemLineEnds, start).CountLines(&count),
        0);
    EXPECT_EQ(counted.largest_ask(), BlockReader::kShortRead) << start;

    StringSource read(data);
    BlockReader reader(read, kSystemLineEnds, BlockReader::kBlockSize, start);
    std::string line;
    bool reached = false;
    ASSERT_EQ(reader.ReadLine(1, &line, &reached), 0);
    EXPECT_EQ(line, "B");
    EXPECT_EQ(read.largest_ask(), BlockReader::kShortRead) << start;
  }
}

// A line longer than its block gets the room it may need at once, and the
// source hears of the fresh memory; a line that fits its block, or one whose
// bound is not known, asks for nothing.
TEST(BlockReader, ALongLineGetsItsRoomAtOnce) {
  constexpr std::size_t kBlock = 4096;
  struct Case {
    const char* label;
    std::size_t length;
    std::uint64_t longest;
    bool room_at_once;
  } const kCases[] = {
      {"exactly its bound", 5 * kBlock + 3, 5 * kBlock + 3, true},
      {"a bound past its end", 3 * kBlock, 8 * kBlock, true},
      {"bound not known", 3 * kBlock, 0, false},
      {"fits its first block", 100, 8 * kBlock, false},
  };
  for (const Case& c : kCases) {
    std::string line(c.length, 'y');
    line[c.length / 2] = '|';
    StringSource source("A\r\n" + line + "\r\nB");
    BlockReader reader(source, kSystemLineEnds, kBlock, 3);
    std::string got;
    bool reached = false;
    ASSERT_EQ(reader.ReadLine(0, &got, &reached, c.longest), 0) << c.label;
    EXPECT_EQ(got, line) << c.label;
    if (c.room_at_once) {
      EXPECT_GE(got.capacity(), c.longest) << c.label;
      EXPECT_EQ(source.fills(), 1) << c.label;
      EXPECT_GE(source.filled(), c.longest) << c.label;
    } else {
      EXPECT_EQ(source.fills(), 0) << c.label;
    }
    ASSERT_EQ(reader.ReadLine(0, &got, &reached), 0);
    EXPECT_EQ(got, "B") << c.label << ": the next line";
  }
}

// A system that gives no threads: the writer then reads every block itself.
class NoThreads : public platform::Threads {
 public:
  std::jthread Start(std::function<void()>) override { return {}; }
};

// Streams line `index` of source with `ahead`; *pieces gets their sizes.
int StreamAhead(StringSource& source, std::uint64_t index,
                const ReadAhead& ahead, std::string* line,
                std::vector<std::size_t>* pieces = nullptr,
                std::size_t block = 64) {
  BlockReader reader(source, kAnyLineEnds, block);
  bool reached = false;
  return reader.StreamLine(
      index,
      [&](std::string_view piece) {
        if (pieces != nullptr) pieces->push_back(piece.size());
        *line += piece;
        return true;
      },
      &reached, ahead);
}

// The rest of a long line read on threads comes out byte for byte in order,
// whatever stops it and wherever that falls against the blocks, with short
// reads from the source and with no threads to be had.
TEST(BlockReader, StreamsALongLineReadAheadByteForByte) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte('!', '~');
  NoThreads none;
  for (const std::size_t block : {1, 5, 64}) {
    for (const std::size_t length : {300, 301, 640, 1000}) {
      std::string line;
      for (std::size_t i = 0; i < length; ++i) {
        line += static_cast<char>(byte(rng));
      }
      for (const std::string end : {"\r\nB", "\nB", "\rB", "\x1a\r\nB", ""}) {
        const std::string data = "A\r\n" + line + end;
        for (const unsigned helpers : {1u, 3u}) {
          for (platform::Threads* threads :
               {static_cast<platform::Threads*>(nullptr),
                static_cast<platform::Threads*>(&none)}) {
            for (const std::size_t chunk : {SIZE_MAX, std::size_t{3}}) {
              const std::string label = "block " + std::to_string(block) +
                                        ", line " + std::to_string(length) +
                                        ", end " + std::to_string(end.size()) +
                                        ", helpers " + std::to_string(helpers) +
                                        (threads ? ", no threads" : "") +
                                        ", chunk " + std::to_string(chunk);
              StringSource source(data, chunk);
              const ReadAhead ahead{.helpers = helpers,
                                    .to = data.size(),
                                    .from_left = 0,
                                    .block = block,
                                    .threads = threads};
              std::string got;
              std::vector<std::size_t> pieces;
              ASSERT_EQ(StreamAhead(source, 1, ahead, &got, &pieces), 0)
                  << label;
              EXPECT_EQ(got, line) << label;
              for (const std::size_t n : pieces) {
                ASSERT_GT(n, 0u) << label << ": an empty piece";
                ASSERT_LE(n, std::max<std::size_t>(block, 64))
                    << label << ": more than a block held";
              }
            }
          }
        }
      }
    }
  }
}

// Where the line goes on past the place the count saw it end (the file
// changed since), it is read on to its real end.
TEST(BlockReader, ReadAheadGoesOnWhereTheLineGoesOnPastItsBound) {
  const std::string line(5000, 'q');
  for (const std::uint64_t to : {200, 1000, 3000}) {
    StringSource source(line + "\r\nB");
    std::string got;
    ASSERT_EQ(StreamAhead(source, 0,
                          {.helpers = 2, .to = to, .from_left = 0, .block = 37},
                          &got),
              0);
    EXPECT_EQ(got, line) << "bound " << to;
  }
}

// A file cut short under the reader: what came before the cut is handed on
// in order, and the reader tells where the data ran out inside the line. A
// line that ends, or runs to the end of a whole file, is told as such.
TEST(BlockReader, TellsWhereTheDataRanOutInsideTheLine) {
  std::string line;
  for (int i = 0; line.size() < 5000; ++i) line += std::to_string(i) + ",";
  constexpr std::size_t kStart = 3;  // after "A\r\n"
  struct Case {
    const char* label;
    std::string end;
    std::size_t cut_when;  // SIZE_MAX: never cut
    std::size_t cut_to;
    std::uint64_t ran_out;  // UINT64_MAX: the line ended
  } const kCases[] = {
      {"whole, with its end", "\r\nB", SIZE_MAX, 0, UINT64_MAX},
      {"whole, the file's last line", "", SIZE_MAX, 0, kStart + line.size()},
      {"cut in the middle", "\r\nB", 1500, 1000, 0},
      {"emptied", "\r\nB", 1500, 0, 0},
      {"cut back to its start", "", 2000, kStart, 0},
      {"cut after its end", "\r\nB", 2000, kStart + line.size() + 2,
       UINT64_MAX},
  };
  for (const Case& c : kCases) {
    const std::string data = "A\r\n" + line + c.end;
    for (const unsigned helpers : {0u, 1u, 3u}) {
      const std::string label =
          std::string(c.label) + ", helpers " + std::to_string(helpers);
      StringSource source(data);
      source.CutWhen(c.cut_when, c.cut_to);
      BlockReader reader(source, kAnyLineEnds, 64);
      std::string got;
      bool reached = false;
      ASSERT_EQ(reader.StreamLine(1,
                                  [&](std::string_view piece) {
                                    got += piece;
                                    return true;
                                  },
                                  &reached,
                                  {.helpers = helpers,
                                   .to = data.size(),
                                   .from_left = 0,
                                   .block = 100}),
                0)
          << label;
      ASSERT_TRUE(reached) << label;
      EXPECT_EQ(got, line.substr(0, got.size())) << label;
      if (c.ran_out == UINT64_MAX) {
        EXPECT_EQ(got, line) << label;
        EXPECT_EQ(reader.ran_out_at(), UINT64_MAX) << label;
      } else if (c.ran_out != 0) {
        EXPECT_EQ(reader.ran_out_at(), c.ran_out) << label;
      } else {
        // Blocks read before the cut are handed on; the rest is not there.
        EXPECT_LT(got.size(), line.size()) << label;
        EXPECT_EQ(reader.ran_out_at(), kStart + got.size()) << label;
      }
    }
    // The read of a whole line tells the same.
    StringSource source(data);
    source.CutWhen(c.cut_when, c.cut_to);
    BlockReader reader(source, kAnyLineEnds, 64);
    std::string got;
    bool reached = false;
    ASSERT_EQ(reader.ReadLine(1, &got, &reached), 0) << c.label;
    EXPECT_EQ(got, line.substr(0, got.size())) << c.label;
    EXPECT_EQ(reader.ran_out_at(), c.ran_out == UINT64_MAX ? UINT64_MAX
                                   : c.ran_out != 0        ? c.ran_out
                                                    : kStart + got.size())
        << c.label << ", read whole";
  }
}

// A read that fails ahead: what came before it was handed on, in order, and
// its error is returned; a writer that wants no more, or one that throws,
// lets the readers go.
TEST(BlockReader, ReadAheadFailsStopsAndThrowsCleanly) {
  std::string line;
  for (int i = 0; line.size() < 100000; ++i) line += std::to_string(i) + ",";
  const std::string data = line + "\r\n";
  const ReadAhead ahead{
      .helpers = 3, .to = data.size(), .from_left = 0, .block = 1000};
  for (const std::size_t fail_at : {20000, 54321, 99999}) {
    StringSource failing(data, SIZE_MAX, fail_at, 5);
    std::string got;
    EXPECT_EQ(StreamAhead(failing, 0, ahead, &got), 5) << fail_at;
    EXPECT_EQ(got, line.substr(0, got.size())) << fail_at;
    EXPECT_LE(got.size(), fail_at);
    EXPECT_GT(got.size() + ahead.block, fail_at) << "handed on what it had";
  }

  StringSource stopped(data);
  BlockReader stopper(stopped, kAnyLineEnds, 64);
  int calls = 0;
  bool reached = false;
  ASSERT_EQ(
      stopper.StreamLine(
          0, [&](std::string_view) { return ++calls < 3; }, &reached, ahead),
      0);
  EXPECT_EQ(calls, 3);
  // Each thread fills two blocks at most beyond the ones handed on.
  EXPECT_LT(stopped.served(), 64 + (3 + 2 * 4) * ahead.block) << "read on";

  StringSource thrown(data);
  BlockReader thrower(thrown, kAnyLineEnds, 64);
  EXPECT_THROW(thrower.StreamLine(
                   0,
                   [&](std::string_view piece) -> bool {
                     if (piece.size() == ahead.block) {
                       throw std::runtime_error("no room");
                     }
                     return true;
                   },
                   &reached, ahead),
               std::runtime_error);
}

}  // namespace
}  // namespace sayings
