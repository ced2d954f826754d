#include "sayings/sayings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "sayings/fake_source.h"

namespace sayings {
namespace {

// Hands out one prepared result per open, in order.
class ScriptedFiles : public FileSystem {
 public:
  struct Opening {
    int error = 0;
    std::string data = "";
    std::size_t fail_at = SIZE_MAX;
    int read_error = 0;
    // What the file's Info tells besides its size, and the error it gives.
    std::uint64_t index = 1;
    std::int64_t modified = 0;
    int info_error = 0;
    // The file is cut to cut_to bytes at the first read from cut_when on.
    std::size_t cut_when = SIZE_MAX;
    std::size_t cut_to = 0;
  };
  explicit ScriptedFiles(std::vector<Opening> script)
      : script_(std::move(script)) {}

  int Open(const std::string& path,
           std::unique_ptr<ByteSource>* file) override {
    paths.push_back(path);
    const Opening& o = script_.at(paths.size() - 1);
    if (o.error != 0) return o.error;
    auto source = std::make_unique<StringSource>(o.data, SIZE_MAX, o.fail_at,
                                                 o.read_error);
    source->info.index = o.index;
    source->info.modified = o.modified;
    source->info_error = o.info_error;
    source->CutWhen(o.cut_when, o.cut_to);
    opened.push_back(source.get());
    *file = std::move(source);
    return 0;
  }
  std::vector<std::string> paths;
  // The sources handed out, while their SayingsFile holds them.
  std::vector<StringSource*> opened;

 private:
  std::vector<Opening> script_;
};

TEST(SayingsFile, PicksEveryLineAndOpensTheSamePathTwice) {
  const std::string data = "one\r\ntwo|2\r\nthree";
  std::set<std::string> seen;
  for (std::uint64_t seed = 0; seed < 60; ++seed) {
    ScriptedFiles fs({{0, data}, {0, data}});
    SayingsFile file(fs, "/x/s.asc");
    ASSERT_EQ(file.Open(), 0);
    Random random(seed);
    std::string saying;
    ASSERT_FALSE(file.PickAndRead(random, &saying));
    EXPECT_EQ(file.SayingCount(), 3u);
    EXPECT_GE(file.PickIndex(), 1u);
    EXPECT_LE(file.PickIndex(), 3u);
    seen.insert(saying);
    EXPECT_EQ(fs.paths, (std::vector<std::string>{"/x/s.asc", "/x/s.asc"}));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"one", "two|2", "three"}));
}

TEST(SayingsFile, EmptyFileGivesAnEmptySaying) {
  ScriptedFiles fs({{0, ""}, {0, ""}});
  SayingsFile file(fs, "s.asc");
  ASSERT_EQ(file.Open(), 0);
  Random random(3);
  std::string saying = "junk";
  EXPECT_FALSE(file.PickAndRead(random, &saying));
  EXPECT_EQ(file.PickIndex(), 1u);
  EXPECT_EQ(saying, "");
}

TEST(SayingsFile, ReportsWhatWentWrongAfterTheFirstOpen) {
  using Kind = ReadFailure::Kind;
  const std::string many(5000, '\r');  // 5000 empty lines
  struct {
    const char* label;
    std::vector<ScriptedFiles::Opening> script;
    Kind kind;
    int code;
  } const kCases[] = {
      {"gone at the reopen", {{0, many}, {.error = 2}}, Kind::kReopen, 2},
      {"locked at the reopen", {{0, many}, {.error = 32}}, Kind::kReopen, 32},
      {"count fails", {{0, many, 10, 5}}, Kind::kRead, 5},
      {"read fails", {{0, many}, {0, many, 0, 5}}, Kind::kRead, 5},
      {"shorter at the reopen", {{0, many}, {0, "\r\n"}}, Kind::kChanged, 0},
      {"emptied at the reopen", {{0, many}, {0, ""}}, Kind::kChanged, 0},
  };
  for (const auto& c : kCases) {
    ScriptedFiles fs(c.script);
    SayingsFile file(fs, "s.asc");
    ASSERT_EQ(file.Open(), 0) << c.label;
    Random random(42);  // draws a line beyond the second one
    std::string saying;
    const ReadFailure f = file.PickAndRead(random, &saying);
    if (c.script.size() > 1) {
      ASSERT_GT(file.PickIndex(), 2u) << c.label;
    }
    EXPECT_EQ(f.kind, c.kind) << c.label;
    EXPECT_EQ(f.code, c.code) << c.label;
  }
}

// Where the new file ends right where the drawn line would begin, the read
// finds no line at all: that is a lost line too, not an empty saying.
TEST(SayingsFile, DrawnLineAtTheEndOfTheShortenedFileIsGone) {
  struct {
    const char* label;
    std::string before;
    std::string after;
    std::uint64_t pick;
    bool changed;
    std::string saying;
  } const kCases[] = {
      {"emptied, one line", "A", "", 1, true, ""},
      {"only a Ctrl-Z left", "A\r\n",
       "\x1a"
       "A",
       1, true, ""},
      {"second line gone, its start left", "A\r\nB", "A\r\n", 2, true, ""},
      {"second line now empty", "A\r\nB", "A\r\n\r\n", 2, false, ""},
      {"line replaced", "A", "B\r\n", 1, false, "B"},
  };
  for (const auto& c : kCases) {
    // Each case draws the last line of `before`; find a seed that does.
    std::uint64_t seed = 0;
    for (;; ++seed) {
      Random probe(seed);
      if (Draw(probe, c.pick) == c.pick - 1) break;
    }
    ScriptedFiles fs({{0, c.before}, {0, c.after}});
    SayingsFile file(fs, "s.asc");
    ASSERT_EQ(file.Open(), 0) << c.label;
    Random random(seed);
    std::string saying = "junk";
    const ReadFailure f = file.PickAndRead(random, &saying);
    ASSERT_EQ(file.PickIndex(), c.pick) << c.label;
    EXPECT_EQ(f.kind, c.changed ? ReadFailure::Kind::kChanged
                                : ReadFailure::Kind::kNone)
        << c.label;
    if (!c.changed) {
      EXPECT_EQ(saying, c.saying) << c.label;
    }
  }
}

// A file cut short while its drawn line is read is a file that got shorter,
// whether the line is read whole or streamed; what was streamed before the
// cut stays handed on. A file that grew is read as it is now.
TEST(SayingsFile, ALineCutWhileItIsReadIsALostLine) {
  std::string line;
  for (int i = 0; line.size() < (6 << 20); ++i) line += std::to_string(i) + " ";
  using Opening = ScriptedFiles::Opening;
  struct {
    const char* label;
    std::string data;
    Opening after;
    bool changed;
  } const kCases[] = {
      {"cut in the middle",
       line,
       {.data = line, .cut_when = 3 << 20, .cut_to = 1 << 20},
       true},
      {"emptied",
       line + "\r\n",
       {.data = line + "\r\n", .cut_when = 3 << 20},
       true},
      {"cut between its CR and LF",
       line + "\r\n",
       {.data = line + "\r\n", .cut_when = 3 << 20, .cut_to = line.size() + 1},
       false},
      {"grown", line, {.data = line + "more"}, false},
  };
  const CountPlan plans[] = {{}, {1 << 20, 1 << 20, [] { return 4u; }}};
  for (const auto& c : kCases) {
    for (const CountPlan& plan : plans) {
      for (const bool stream : {false, true}) {
        const std::string label = std::string(c.label) +
                                  (plan.threads ? ", on threads" : "") +
                                  (stream ? ", streamed" : ", read whole");
        ScriptedFiles fs({{0, c.data}, c.after});
        SayingsFile file(fs, "s.asc", plan);
        ASSERT_EQ(file.Open(), 0) << label;
        Random random(0);
        std::string got;
        const ReadFailure f =
            stream ? file.PickAndStream(random,
                                        [&](std::string_view piece) {
                                          got += piece;
                                          return true;
                                        })
                   : file.PickAndRead(random, &got);
        ASSERT_EQ(file.PickIndex(), 1u) << label;
        EXPECT_EQ(f.kind, c.changed ? ReadFailure::Kind::kChanged
                                    : ReadFailure::Kind::kNone)
            << label;
        EXPECT_TRUE(got ==
                    LineFromTheFront(c.after.data, 0)
                        .substr(0, c.changed ? got.size() : std::string::npos))
            << label << ": " << got.size() << " bytes";
        if (c.changed) {
          EXPECT_LE(got.size(), std::size_t{4} << 20) << label;
        }
      }
    }
  }
}

// Numbered lines of a width that depends on the number, so that an offset
// in one of them is no line start in the other.
std::string NumberedLines(int count, const std::string& prefix) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    s += prefix + std::to_string(i) + std::string(i % 7, '.') + "\r\n";
  }
  return s;
}

// The first seed that draws a line in the last quarter of `lines`.
std::uint64_t SeedForALateLine(std::uint64_t lines) {
  for (std::uint64_t seed = 0;; ++seed) {
    Random probe(seed);
    if (Draw(probe, lines) >= lines / 4 * 3) return seed;
  }
}

// The count keeps checkpoints, and the read of the drawn line starts at the
// last one before it, but only in the file as it was counted. A file that is
// another one now, or the same one with another size or time of change, is
// read from the front, so its line comes out whole.
TEST(SayingsFile, ReadsFromACheckpointOnlyInTheCountedFile) {
  const std::string before = NumberedLines(40000, "line ");
  const std::string shifted = NumberedLines(40000, "Line  ");
  // The same size as before, but every line end in another place.
  std::string same_size(1, '#');
  same_size.append(before, 0, before.size() - 1);
  using Opening = ScriptedFiles::Opening;
  struct {
    const char* label;
    Opening after;
    bool from_checkpoint;
  } const kCases[] = {
      {"unchanged", {0, before}, true},
      {"another file of the same size", {0, same_size, SIZE_MAX, 0, 2}, false},
      {"the same file, longer", {0, shifted}, false},
      {"the same size, rewritten", {0, same_size, SIZE_MAX, 0, 1, 7}, false},
      {"no info after the reopen", {0, before, SIZE_MAX, 0, 1, 0, 5}, false},
  };
  const std::uint64_t seed = SeedForALateLine(40000);
  for (const auto& c : kCases) {
    ScriptedFiles fs({{0, before}, c.after});
    SayingsFile file(fs, "s.asc");
    ASSERT_EQ(file.Open(), 0) << c.label;
    Random random(seed);
    std::string saying;
    ASSERT_FALSE(file.PickAndRead(random, &saying)) << c.label;
    EXPECT_EQ(saying, LineFromTheFront(c.after.data, file.PickIndex() - 1))
        << c.label;
    // From a checkpoint the read takes a block or two; from the front, three
    // quarters of the file at least.
    const std::uint64_t served = fs.opened.at(1)->served();
    if (c.from_checkpoint) {
      EXPECT_LE(served, 2 * Checkpoints::kFirstStride) << c.label;
    } else {
      EXPECT_GE(served, before.size() / 2) << c.label;
    }
  }
}

// Where the first Info fails, nothing is known to compare with: the count
// is the plain one and the read starts at the front.
TEST(SayingsFile, WithoutInfoOnTheFirstOpenReadsFromTheFront) {
  const std::string data = NumberedLines(40000, "line ");
  ScriptedFiles::Opening first{0, data};
  first.info_error = 5;
  ScriptedFiles fs({first, {0, data}});
  SayingsFile file(fs, "s.asc");
  ASSERT_EQ(file.Open(), 0);
  Random random(SeedForALateLine(40000));
  std::string saying;
  ASSERT_FALSE(file.PickAndRead(random, &saying));
  EXPECT_EQ(saying, LineFromTheFront(data, file.PickIndex() - 1));
  EXPECT_GE(fs.opened.at(1)->served(), data.size() / 2);
}

TEST(SayingsFile, LargeFilesAreCountedInStretches) {
  const std::string plain = NumberedLines(3000, "n");
  std::string with_ctrl_z = plain;
  with_ctrl_z[plain.size() / 3] = '\x1a';
  struct {
    const char* label;
    std::string data;
    CountPlan plan;
  } const kCases[] = {
      {"four stretches", plain, {1000, 1000, [] { return 4u; }}},
      {"more threads than stretches", plain, {1000, 10000, [] { return 99u; }}},
      {"a Ctrl-Z in the second of five",
       with_ctrl_z,
       {1000, 100, [] { return 5u; }}},
      {"below the parallel size", plain, {1 << 30, 1, [] { return 8u; }}},
  };
  for (const auto& c : kCases) {
    std::uint64_t lines = 0;
    StringSource counted(c.data);
    ASSERT_EQ(BlockReader(counted, kSystemLineEnds).CountLines(&lines), 0);
    for (std::uint64_t seed = 0; seed < 30; ++seed) {
      ScriptedFiles fs({{0, c.data}, {0, c.data}});
      SayingsFile file(fs, "s.asc", c.plan);
      ASSERT_EQ(file.Open(), 0) << c.label;
      Random random(seed);
      std::string saying;
      ASSERT_FALSE(file.PickAndRead(random, &saying)) << c.label;
      EXPECT_EQ(file.SayingCount(), lines) << c.label;
      EXPECT_EQ(saying, LineFromTheFront(c.data, file.PickIndex() - 1))
          << c.label << " seed " << seed;
    }
  }
}

// Lines of several MiB are read ahead on threads as they are streamed: each
// comes out whole and in order, the first without its UTF-8 mark, whichever
// way the count went.
TEST(SayingsFile, LongLinesStreamWholeOnThreads) {
  std::string first = "\xef\xbb\xbf";
  std::string second;
  for (int i = 0; first.size() < (5 << 20); ++i) {
    first += std::to_string(i) + (i % 997 == 0 ? "|" : " ");
  }
  for (int i = 0; second.size() < (6 << 20) + 12345; ++i) {
    second += std::to_string(i * 7) + ",";
  }
  const std::string data = first + "\r\n" + second + "\rlast";
  const CountPlan plans[] = {{}, {1 << 20, 1 << 20, [] { return 4u; }}};
  for (const CountPlan& plan : plans) {
    std::set<std::uint64_t> drawn;
    for (std::uint64_t seed = 0; drawn.size() < 3 && seed < 100; ++seed) {
      ScriptedFiles fs({{0, data}, {0, data}});
      SayingsFile file(fs, "s.asc", plan);
      ASSERT_EQ(file.Open(), 0);
      Random random(seed);
      std::string got;
      std::size_t largest = 0;
      ASSERT_FALSE(file.PickAndStream(random, [&](std::string_view piece) {
        largest = std::max(largest, piece.size());
        got += piece;
        return true;
      }));
      const std::uint64_t index = file.PickIndex() - 1;
      drawn.insert(index);
      std::string want = LineFromTheFront(data, index);
      if (index == 0) want.erase(0, 3);
      ASSERT_EQ(got.size(), want.size()) << "line " << index;
      EXPECT_TRUE(got == want) << "line " << index;
      EXPECT_LE(largest, std::size_t{1} << 20) << "line " << index;
    }
    EXPECT_EQ(drawn.size(), 3u);
  }
}

// Every saying the file holds under each system's rules, drawn with many
// seeds; a UTF-8 mark at the front is no part of the first one, and is
// noted.
TEST(SayingsFile, EachSystemsRulesAndTheUtf8Mark) {
  const std::string mark(kUtf8Mark);
  struct {
    const char* label;
    std::string data;
    std::set<std::string> cr_ends;   // kCrLineEnds
    std::set<std::string> any_ends;  // kAnyLineEnds
    bool marked;
  } const kCases[] = {
      {"LF file",
       "first saying\nsecond saying\nthird saying\n",
       {"first saying\nsecond saying\nthird saying\n"},
       {"first saying", "second saying", "third saying"},
       false},
      {"CR LF file", "A\r\nB\r\n", {"A", "B"}, {"A", "B"}, false},
      {"marked CR LF file",
       mark + "\xc3\xbc\r\nB\r\n",
       {"\xc3\xbc", "B"},
       {"\xc3\xbc", "B"},
       true},
      {"marked LF file", mark + "A\nB", {"A\nB"}, {"A", "B"}, true},
      {"only a mark", mark, {""}, {""}, true},
      {"a mark further on",
       "A\r\n" + mark + "B",
       {"A", mark + "B"},
       {"A", mark + "B"},
       false},
      {"half a mark",
       "\xef\xbb"
       "A",
       {"\xef\xbb"
        "A"},
       {"\xef\xbb"
        "A"},
       false},
  };
  for (const auto& c : kCases) {
    for (const LineEnds rules : {kCrLineEnds, kAnyLineEnds}) {
      const std::set<std::string>& want =
          rules.bare_lf ? c.any_ends : c.cr_ends;
      std::set<std::string> seen;
      for (std::uint64_t seed = 0; seed < 40; ++seed) {
        ScriptedFiles fs({{0, c.data}, {0, c.data}});
        SayingsFile file(fs, "s.asc", {}, rules);
        ASSERT_EQ(file.Open(), 0);
        Random random(seed);
        std::string saying;
        ASSERT_FALSE(file.PickAndRead(random, &saying)) << c.label;
        EXPECT_EQ(file.SayingCount(), want.size()) << c.label;
        EXPECT_EQ(file.Utf8Marked(), c.marked) << c.label;
        seen.insert(saying);
      }
      EXPECT_EQ(seen, want) << c.label << (rules.bare_lf ? " any" : " CR");
    }
  }
}

// The bytes of UTF-8 text as UTF-16 in the given order, with the mark in
// front.
std::string Utf16File(std::u16string_view text, Units order) {
  std::string out;
  const auto put = [&](char16_t u) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out.push_back(order == Units::kUtf16Le ? lo : hi);
    out.push_back(order == Units::kUtf16Le ? hi : lo);
  };
  put(0xFEFF);
  for (const char16_t u : text) put(u);
  return out;
}

// A UTF-16 file as Notepad and PowerShell write it, LE or BE with its mark:
// each saying it holds under each system's rules comes as UTF-8, read whole
// or streamed, counted on one thread or in stretches that may begin inside
// a unit; a lone surrogate and a byte left over show as U+FFFD.
TEST(SayingsFile, Utf16FilesGiveTheirSayingsAsUtf8) {
  const std::string bad = "\xef\xbf\xbd";  // U+FFFD
  struct {
    const char* label;
    std::u16string text;
    std::string left_over;  // bytes after the text
    std::set<std::string> cr_ends;
    std::set<std::string> any_ends;
  } const kCases[] = {
      {"CR LF, CR, a Ctrl-Z",
       u"Grüße|aus Köln\r\n€ 5\rdrei\r\n\x1aunseen\r\n",
       "",
       {"Gr\xc3\xbc\xc3\x9f"
        "e|aus K\xc3\xb6ln",
        "\xe2\x82\xac 5", "drei"},
       {"Gr\xc3\xbc\xc3\x9f"
        "e|aus K\xc3\xb6ln",
        "\xe2\x82\xac 5", "drei"}},
      {"LF: a line end on Linux only",
       u"eins\nzwei\r\n",
       "",
       {"eins\nzwei"},
       {"eins", "zwei"}},
      {"a byte left over, last line open",
       u"A\r\nB",
       "\x42",
       {"A", "B" + bad},
       {"A", "B" + bad}},
      {"a byte left over after the last line end",
       u"A\r\n",
       "\x42",
       {"A", bad},
       {"A", bad}},
      {"surrogates",
       u"\U0001F600\r\n\xD83D!\r\n\xDE00",
       "",
       {"\xf0\x9f\x98\x80", bad + "!", bad},
       {"\xf0\x9f\x98\x80", bad + "!", bad}},
      {"units whose bytes look like line ends",
       u"\u0D0A\u1A0D\r\n\u0A1A",
       "",
       {"\xe0\xb4\x8a\xe1\xa8\x8d", "\xe0\xa8\x9a"},
       {"\xe0\xb4\x8a\xe1\xa8\x8d", "\xe0\xa8\x9a"}},
      {"only the mark", u"", "", {""}, {""}},
  };
  const CountPlan plans[] = {{}, {8, 3, [] { return 5u; }}};
  for (const auto& c : kCases) {
    for (const Units order : {Units::kUtf16Le, Units::kUtf16Be}) {
      const std::string data = Utf16File(c.text, order) + c.left_over;
      for (const LineEnds rules : {kCrLineEnds, kAnyLineEnds}) {
        for (const CountPlan& plan : plans) {
          const std::set<std::string>& want =
              rules.bare_lf ? c.any_ends : c.cr_ends;
          const std::string label =
              std::string(c.label) +
              (order == Units::kUtf16Le ? " LE" : " BE") +
              (rules.bare_lf ? " any" : " CR") +
              (plan.threads != nullptr ? " stretches" : "");
          std::set<std::string> read;
          std::set<std::string> streamed;
          for (std::uint64_t seed = 0; seed < 40; ++seed) {
            ScriptedFiles fs({{0, data}, {0, data}, {0, data}, {0, data}});
            SayingsFile file(fs, "s.asc", plan, rules);
            ASSERT_EQ(file.Open(), 0);
            Random random(seed);
            std::string saying;
            ASSERT_FALSE(file.PickAndRead(random, &saying)) << label;
            EXPECT_EQ(file.SayingCount(), want.size()) << label;
            EXPECT_TRUE(file.Utf16()) << label;
            EXPECT_FALSE(file.Utf8Marked()) << label;
            read.insert(saying);
            SayingsFile again(fs, "s.asc", plan, rules);
            ASSERT_EQ(again.Open(), 0);
            Random same(seed);
            std::string pieces;
            ASSERT_FALSE(again.PickAndStream(same, [&](std::string_view p) {
              pieces += p;
              return true;
            })) << label;
            streamed.insert(pieces);
          }
          EXPECT_EQ(read, want) << label;
          EXPECT_EQ(streamed, want) << label;
        }
      }
    }
  }
}

// A read that fails inside a UTF-16 line leaves what was handed on the start
// of the saying: a half held back (a high surrogate whose pair was still to
// come) is no U+FFFD.
TEST(SayingsFile, AFailedReadInAUtf16LineLeavesTheStartOfTheSaying) {
  const std::string data = Utf16File(u"ab\U0001F600cd", Units::kUtf16Le);
  const std::string whole =
      "ab\xf0\x9f\x98\x80"
      "cd";
  for (std::size_t fail_at = 2; fail_at < data.size(); ++fail_at) {
    ScriptedFiles fs(
        {{0, data}, {.data = data, .fail_at = fail_at, .read_error = 5}});
    SayingsFile file(fs, "s.asc");
    ASSERT_EQ(file.Open(), 0);
    Random random(1);
    std::string got;
    const ReadFailure failure =
        file.PickAndStream(random, [&](std::string_view p) {
          got += p;
          return true;
        });
    EXPECT_EQ(failure.kind, ReadFailure::Kind::kRead) << fail_at;
    EXPECT_TRUE(whole.starts_with(got)) << fail_at << ": " << got;
  }
}

// A UTF-16 line longer than the box takes is cut between two characters.
TEST(SayingsFile, AUtf16LineCutForTheBoxEndsOnAWholeCharacter) {
  std::u16string text;
  for (int i = 0; i < 100; ++i) text += u"€\U0001F600";
  const std::string data = Utf16File(text, Units::kUtf16Le);
  for (const std::uint64_t most : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 101u}) {
    ScriptedFiles fs({{0, data}, {0, data}});
    SayingsFile file(fs, "s.asc");
    ASSERT_EQ(file.Open(), 0);
    Random random(1);
    std::string saying;
    ASSERT_FALSE(file.PickAndRead(random, &saying, most));
    EXPECT_LE(saying.size(), most) << most;
    std::string whole;
    for (int i = 0; i < 100; ++i) whole += "\xe2\x82\xac\xf0\x9f\x98\x80";
    EXPECT_TRUE(whole.starts_with(saying)) << most << ": " << saying;
    EXPECT_EQ(saying.find("\xef\xbf\xbd"), std::string::npos) << most;
  }
}

// ENOENT and ENOTDIR: nothing by that name.
bool Missing(int code) { return code == 2 || code == 20; }

TEST(SayingsFile, TheUsersFileWhereThereIsOneElseTheOneBesideTheProgram) {
  struct {
    const char* what;
    int user_error;  // what opening the user's file gives
    bool no_user_path;
    int expected;
    const char* reported;
    std::vector<std::string> opens;
  } const kCases[] = {
      {"the user's file", 0, false, 0, "u.asc", {"u.asc", "u.asc"}},
      {"none of the user's", 2, false, 0, "s.asc", {"u.asc", "s.asc", "s.asc"}},
      {"a file in place of the user's folder",
       20,
       false,
       0,
       "s.asc",
       {"u.asc", "s.asc", "s.asc"}},
      {"a folder in place of the user's file",
       21,
       false,
       21,
       "u.asc",
       {"u.asc"}},
      {"the user's file not to be read", 13, false, 13, "u.asc", {"u.asc"}},
      {"no folder for the user's files",
       0,
       true,
       0,
       "s.asc",
       {"s.asc", "s.asc"}},
  };
  for (const auto& c : kCases) {
    // The opens in turn; the reopen of the user's file is the second.
    const bool mine = !c.no_user_path && c.user_error == 0;
    std::vector<ScriptedFiles::Opening> script;
    if (!c.no_user_path) {
      script.push_back({.error = c.user_error, .data = "mine\r\n"});
    }
    for (int i = 0; i < 2; ++i) {
      script.push_back({.data = mine ? "mine\r\n" : "system's\r\n"});
    }
    ScriptedFiles fs(script);
    SayingsFile file(fs, "s.asc");
    EXPECT_EQ(file.Open(c.no_user_path ? "" : "u.asc", Missing), c.expected)
        << c.what;
    EXPECT_EQ(file.path(), c.reported) << c.what;
    if (c.expected == 0) {
      Random random(1);
      std::string saying;
      EXPECT_FALSE(file.PickAndRead(random, &saying)) << c.what;
      EXPECT_EQ(saying, mine ? "mine" : "system's") << c.what;
    }
    EXPECT_EQ(fs.paths, c.opens) << c.what;
  }
}

TEST(SayingsFile, FirstOpenReturnsTheOsCode) {
  ScriptedFiles fs(std::vector<ScriptedFiles::Opening>{{.error = 3}});
  SayingsFile file(fs, "s.asc");
  EXPECT_EQ(file.Open(), 3);
}

}  // namespace
}  // namespace sayings

namespace sayings {
namespace {

TEST(SayingsPath, ReplacesTheFileNamesExtensionOnly) {
  struct {
    const char* program;
    bool windows;
    const char* sayings;
  } const kCases[] = {
      {"C:\\Tools\\Sagelot32.exe", true, "C:\\Tools\\Sagelot32.asc"},
      {"C:\\My.Tools\\Sagelot32.exe", true, "C:\\My.Tools\\Sagelot32.asc"},
      {"C:\\My.Tools\\Sagelot32", true, "C:\\My.Tools\\Sagelot32.asc"},
      {"C:/a.b/Sagelot32.EXE", true, "C:/a.b/Sagelot32.asc"},
      {"C:Sagelot32.exe", true, "C:Sagelot32.asc"},
      {"\\\\server\\share.x\\s.e", true, "\\\\server\\share.x\\s.asc"},
      // Names as UTF-8 (WTF-8 for a lone surrogate): no byte of a longer
      // sequence is a dot or a separator.
      {"C:\\\xd0\x94\xd0\xbc.\xd0\xb8\\\xd0\x9f\xd1\x81.exe", true,
       "C:\\\xd0\x94\xd0\xbc.\xd0\xb8\\\xd0\x9f\xd1\x81.asc"},
      {"D:\\\xe5\xb7\xa5\\\xf0\x9d\x84\x9e", true,
       "D:\\\xe5\xb7\xa5\\\xf0\x9d\x84\x9e.asc"},
      {"D:\\a\xed\xa0\xb4.b\\s\xed\xa0\xb4.exe", true,
       "D:\\a\xed\xa0\xb4.b\\s\xed\xa0\xb4.asc"},
      {"/usr/bin/sagelot32", false, "/usr/bin/sagelot32.asc"},
      {"/opt/my.tools/sagelot32", false, "/opt/my.tools/sagelot32.asc"},
      {"/opt/tools/sagelot32.bin", false, "/opt/tools/sagelot32.asc"},
      {"/opt/tools/a.b.c", false, "/opt/tools/a.b.asc"},
      {"/opt/tools/.hidden", false, "/opt/tools/.hidden.asc"},
      {"/a\\b.c/prog", false, "/a\\b.c/prog.asc"},
      {"prog", false, "prog.asc"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SayingsPath(c.program, c.windows), c.sayings) << c.program;
  }
}

TEST(UserSayingsPath, InTheUsersConfigFolderUnderTheProgramsOwnName) {
  struct {
    const char* program;
    const char* config_home;
    const char* home;
    const char* expected;
  } const kCases[] = {
      {"/usr/lib/sagelot32/sagelot32", "", "/home/ann",
       "/home/ann/.config/sagelot32/sagelot32.asc"},
      {"/usr/lib/sagelot32/sagelot32", "/home/ann/cfg", "/home/ann",
       "/home/ann/cfg/sagelot32/sagelot32.asc"},
      // A renamed program keeps a set of its own.
      {"/home/ann/bin/wisdom", "", "/home/ann",
       "/home/ann/.config/wisdom/wisdom.asc"},
      {"/opt/my.tools/wisdom.bin", "/c/", "/home/ann", "/c/wisdom/wisdom.asc"},
      {"/opt/t/.hidden", "", "/home/ann/",
       "/home/ann/.config/.hidden/.hidden.asc"},
      {"/s", "", "/", "/.config/s/s.asc"},
      // A relative XDG_CONFIG_HOME is passed over; a relative HOME too.
      {"/usr/bin/s", "cfg", "/home/ann", "/home/ann/.config/s/s.asc"},
      {"/usr/bin/s", "cfg", "home", ""},
      {"/usr/bin/s", "", "", ""},
      {"/usr/bin/s", "/c", "", "/c/s/s.asc"},
      // Names as the bytes the system gives.
      {"/opt/\xc3\x9c/\xc3\xa4 b", "/h/\xc3\x9c & $5", "",
       "/h/\xc3\x9c & $5/\xc3\xa4 b/\xc3\xa4 b.asc"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(UserSayingsPath(c.program,
                              {.config_home = c.config_home, .home = c.home}),
              c.expected)
        << c.program << " " << c.config_home << " " << c.home;
  }
}

}  // namespace
}  // namespace sayings

namespace sayings {
namespace {

TEST(Draw, ZeroGivesZero) {
  Random random(1);
  EXPECT_EQ(Draw(random, 0), 0u);
  EXPECT_EQ(Draw(random, 1), 0u);
}

TEST(Draw, EachValueIsEquallyLikely) {
  // Chi-square over 7 cells (6 degrees of freedom): 22.46 is the 0.1%
  // critical value, so a fair draw fails this about once in a thousand seeds;
  // the seeds are fixed, so the test is repeatable.
  for (std::uint64_t seed : {0u, 86399999u, 12345u}) {
    Random random(seed);
    constexpr int kCells = 7;
    constexpr int kDraws = 70000;
    std::vector<int> hits(kCells);
    for (int i = 0; i < kDraws; ++i) {
      const std::uint64_t v = Draw(random, kCells);
      ASSERT_LT(v, kCells);
      ++hits[v];
    }
    double chi2 = 0;
    const double expected = double(kDraws) / kCells;
    for (int h : hits) chi2 += (h - expected) * (h - expected) / expected;
    EXPECT_LT(chi2, 22.46) << "seed " << seed;
  }
}

TEST(Draw, HugeRangesAreNotBiasedToTheLowValues) {
  // With n = 3 * 2^62 a plain remainder of a 64-bit number maps two quarters
  // of all numbers to the values below 2^62, so half the draws would land
  // there instead of a third. 10,000 draws put a fair share within 0.30 to
  // 0.37 with a margin of seven standard deviations.
  const std::uint64_t quarter = std::uint64_t{1} << 62;
  const std::uint64_t n = 3 * quarter;
  for (std::uint64_t seed : {7u, 86399999u}) {
    Random random(seed);
    constexpr int kDraws = 10000;
    int low = 0;
    for (int i = 0; i < kDraws; ++i) {
      const std::uint64_t v = Draw(random, n);
      ASSERT_LT(v, n);
      if (v < quarter) ++low;
    }
    EXPECT_GT(low, kDraws * 30 / 100) << "seed " << seed;
    EXPECT_LT(low, kDraws * 37 / 100) << "seed " << seed;
  }
}

TEST(Draw, NearbySeedsGiveDifferentPicks) {
  // Runs a millisecond apart must not all pick the same line.
  std::vector<int> seen(10);
  for (std::uint64_t seed = 1000; seed < 1100; ++seed) {
    Random random(seed);
    ++seen[Draw(random, 10)];
  }
  for (int s : seen) EXPECT_GT(s, 0);
}

}  // namespace
}  // namespace sayings
