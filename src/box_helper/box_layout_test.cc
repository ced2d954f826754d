#include "box_helper/box_layout.h"

#include "support/wtf8.h"

#include <gtest/gtest.h>

namespace box_helper {
namespace {

TEST(LayOutLines, BreaksAndWraps) {
  // Every character is 1 wide, so max_width counts characters.
  const auto one = [](char32_t) { return 1; };
  using Lines = std::vector<std::u32string>;
  struct Case {
    const char* name;
    std::u32string in;
    int max_width;
    std::size_t max_lines;
    Lines out;
  };
  const Case kCases[] = {
      {"empty text is one empty line", U"", 10, 50, {U""}},
      {"CR LF, lone LF and lone CR",
       U"a\r\nb\nc\rd",
       10,
       50,
       {U"a", U"b", U"c", U"d"}},
      {"line end at the end", U"a\r\n", 10, 50, {U"a", U""}},
      {"empty lines stay", U"a\r\n\r\nb", 10, 50, {U"a", U"", U"b"}},
      {"fits exactly", U"abcde", 5, 50, {U"abcde"}},
      {"wraps at the last blank",
       U"one two three",
       8,
       50,
       {U"one two", U"three"}},
      {"break right at a blank", U"abcd efgh", 4, 50, {U"abcd", U"efgh"}},
      {"blanks at a break are dropped", U"ab   cd", 3, 50, {U"ab", U"cd"}},
      {"long word split", U"abcdefghij", 4, 50, {U"abcd", U"efgh", U"ij"}},
      {"narrower than a character", U"abc", 0, 50, {U"a", U"b", U"c"}},
      {"stops at max_lines", U"a\nb\nc\nd", 10, 2, {U"a", U"b"}},
      {"stops at max_lines inside a wrap",
       U"aaaa bbbb cccc",
       4,
       2,
       {U"aaaa", U"bbbb"}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LayOutLines(c.in, c.max_width, c.max_lines, one), c.out)
        << c.name;
  }
}

TEST(LayOutLines, UsesTheGivenWidths) {
  // "W" is wide: two of them fill a line of 10 that holds ten "i".
  const auto width = [](char32_t c) { return c == U'W' ? 5 : 1; };
  const std::vector<std::u32string> want = {U"WW", U"iiiiiiiiii"};
  EXPECT_EQ(LayOutLines(U"WW iiiiiiiiii", 10, 50, width), want);
}

}  // namespace
}  // namespace box_helper

namespace box_helper {
namespace {

TEST(VisiblePart, KeepsWhatTheBoxCanShowAndNoMore) {
  struct Case {
    const char* name;
    std::string in;
    int max_width;
    std::size_t max_lines;
    std::string out;
  };
  const Case kCases[] = {
      {"short text whole", "A\r\nB", 10, 5, "A\r\nB"},
      {"up to the break of the line past the last", "A\r\nB\rC\nD", 10, 3,
       "A\r\nB\rC"},
      {"CR LF is one break", "A\r\n\r\nB", 10, 2, "A\r\n"},
      {"a long line: lines times width and two", std::string(100, 'x'), 3, 2,
       std::string(10, 'x')},
      {"cut between characters", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 1, 1,
       "\xc3\xa4\xc3\xa4\xc3\xa4"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(VisiblePart(c.in, c.max_width, c.max_lines), c.out) << c.name;
  }
}

TEST(VisiblePart, LaysOutLikeTheWholeText) {
  // Every text of these pieces, from a fixed seed: blanks, breaks and a
  // character of two bytes and two pixels.
  const char* const kPieces[] = {"a",  " ",  "  ",       "\r\n",
                                 "\r", "\n", "\xc3\xa4", "bcdefgh"};
  const auto width = [](char32_t c) { return c == U'\u00e4' ? 2 : 1; };
  unsigned seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int pieces = static_cast<int>(seed % 40);
    for (int i = 0; i < pieces; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += kPieces[(seed >> 16) % 8];
    }
    const int max_width = 1 + static_cast<int>(seed % 7);
    const std::size_t max_lines = 1 + (seed >> 8) % 5;
    const std::string_view part = VisiblePart(text, max_width, max_lines);
    ASSERT_EQ(LayOutLines(support::DecodeUtf8(part), max_width, max_lines, width),
              LayOutLines(support::DecodeUtf8(text), max_width, max_lines, width))
        << "text \"" << text << "\" width " << max_width << " lines "
        << max_lines;
  }
}

}  // namespace
}  // namespace box_helper

namespace box_helper {
namespace {

const auto kOneWide = [](char32_t) { return 1; };

TEST(LayOutLines, TabsReachTheNextStop) {
  // Stops every 4; a TAB right at a stop reaches the next one.
  struct Case {
    const char* name;
    std::u32string line;
    int width;
    std::vector<int> run_x;
  };
  const Case kCases[] = {
      {"from the start", U"\ta", 5, {4}},
      {"inside the first stop", U"ab\tc", 5, {0, 4}},
      {"right at a stop", U"abcd\te", 9, {0, 8}},
      {"two in a row", U"a\t\tb", 9, {0, 8}},
      {"at the end", U"a\t", 4, {0}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LineWidth(c.line, 4, kOneWide), c.width) << c.name;
    std::vector<int> xs;
    for (const TabRun& run : TabRuns(c.line, 4, kOneWide)) xs.push_back(run.x);
    EXPECT_EQ(xs, c.run_x) << c.name;
  }
  // The runs hold the text between the TABs, none of the TABs.
  const std::vector<TabRun> runs = TabRuns(U"ab\tc", 4, kOneWide);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, U"ab");
  EXPECT_EQ(runs[1].text, U"c");
  // Without stops a TAB is a character like any other.
  EXPECT_EQ(LineWidth(U"a\tb", 0, kOneWide), 3);
}

TEST(LayOutLines, WrapsWithTabsAtTheirWidth) {
  using Lines = std::vector<std::u32string>;
  // "ab" then a TAB to 8: 8 wide in all, so "c" goes to the next line.
  EXPECT_EQ(LayOutLines(U"ab\tc", 8, 50, kOneWide, 8), (Lines{U"ab\t", U"c"}));
  EXPECT_EQ(LayOutLines(U"ab\tc", 9, 50, kOneWide, 8), (Lines{U"ab\tc"}));
  // A TAB on a wrapped line counts from that line's start.
  EXPECT_EQ(LayOutLines(U"aaaa b\tc", 4, 50, kOneWide, 4),
            (Lines{U"aaaa", U"b\t", U"c"}));
}

TEST(LayOutBox, EndsInAnEllipsisLineOnlyWhenTextIsLeftOver) {
  using Lines = std::vector<std::u32string>;
  const std::u32string dots(kEllipsisLine);
  struct Case {
    const char* name;
    std::string in;
    int max_width;
    std::size_t max_lines;
    Lines out;
  };
  const Case kCases[] = {
      {"fits", "a\r\nb\r\nc", 10, 3, {U"a", U"b", U"c"}},
      {"one line too many", "a\r\nb\r\nc\r\nd", 10, 3, {U"a", U"b", dots}},
      {"forty lines on a small screen",
       [] {
         std::string s;
         for (int i = 1; i <= 40; ++i)
           s += "line " + std::to_string(i) + "\r\n";
         return s;
       }(),
       20,
       4,
       {U"line 1", U"line 2", U"line 3", dots}},
      {"left over by wrapping", "aaaa bbbb cccc", 4, 2, {U"aaaa", dots}},
      {"a one-line box", "a\r\nb", 10, 1, {dots}},
      {"a line end at the very end is one more line",
       "a\r\nb\r\n",
       10,
       2,
       {U"a", dots}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(LayOutBox(c.in, c.max_width, c.max_lines, kOneWide, 8), c.out)
        << c.name;
  }
  // A huge saying is laid out from its start only, and quickly.
  const std::string huge(50 << 20, 'x');
  const Lines lines = LayOutBox(huge, 10, 3, kOneWide, 8);
  EXPECT_EQ(lines,
            (Lines{std::u32string(10, U'x'), std::u32string(10, U'x'), dots}));
}

TEST(DialogText, IsWellFormedUtf8WithLineFeeds) {
  struct Case {
    const char* name;
    std::string in;
    std::size_t max_lines;
    std::string out;
  };
  const Case kCases[] = {
      {"CR LF, lone CR and lone LF", "a\r\nb\rc\nd", 9, "a\nb\nc\nd"},
      {"a TAB stays", "a\tb", 9, "a\tb"},
      {"UTF-8 stays", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", 9,
       "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"a Latin-1 byte", "a\xe4z", 9, "a\xef\xbf\xbdz"},
      {"NUL", std::string("a\0b", 3), 9,
       "a\xef\xbf\xbd"
       "b"},
      {"all lines fit", "1\r\n2\r\n3", 3, "1\n2\n3"},
      {"cut after the last line", "1\r\n2\r\n3\r\n4", 3,
       "1\n2\n3\n\xe2\x80\xa6"},
      // Lines times (width and two) characters: 3 * 12.
      {"cut inside a long line", std::string(40, 'x'), 3,
       std::string(36, 'x') + "\n\xe2\x80\xa6"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DialogText(c.in, 10, c.max_lines), c.out) << c.name;
  }
}

TEST(KeepStart, EndsInALineOfItsOwnThatSaysMoreWasThere) {
  struct Case {
    const char* name;
    std::string in;
    std::size_t end;
    std::string out;
  };
  const Case kCases[] = {
      {"at a line's start", "one\ntwo\nthree", 8, "one\ntwo\n\xe2\x80\xa6"},
      {"inside a wrapped line, at a blank", "one two three", 8,
       "one two\n\xe2\x80\xa6"},
      {"inside a run", "abcdefgh", 4, "abcd\n\xe2\x80\xa6"},
      {"empty lines are lines", "a\n\n\n\nb", 4, "a\n\n\n\xe2\x80\xa6"},
      {"one empty line", "\n\nb", 1, "\n\xe2\x80\xa6"},
      {"nothing kept", "abc", 0, "\xe2\x80\xa6"},
      {"past the end", "ab", 9, "ab\n\xe2\x80\xa6"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(KeepStart(c.in, c.end), c.out) << c.name;
  }
}

TEST(XftDpi, ReadsTheDesktopsResolution) {
  struct Case {
    const char* name;
    const char* resources;
    int dpi;
  };
  const Case kCases[] = {
      {"none", "", 0},
      {"alone", "Xft.dpi:\t192\n", 192},
      {"among others",
       "Xcursor.size:\t24\nXft.antialias:\t1\nXft.dpi:\t144\n"
       "Xft.hinting:\t1\n",
       144},
      {"no line end, blanks around", "  Xft.dpi  :  120", 120},
      {"a fraction rounds", "Xft.dpi: 96.6\n", 97},
      {"a fraction below half", "Xft.dpi: 96.4\n", 96},
      {"another resource that starts alike", "Xft.dpiScale: 2\n", 0},
      {"a prefix is another resource", "XTerm*Xft.dpi: 300\n", 0},
      {"not a number", "Xft.dpi: high\n", 0},
      {"absurd", "Xft.dpi: 100000000000000000000\n", 0},
      {"zero", "Xft.dpi: 0\n", 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(XftDpi(c.resources), c.dpi) << c.name;
  }
}

TEST(Scaled, ScalesFrom96Dpi) {
  EXPECT_EQ(Scaled(20, 96), 20);
  EXPECT_EQ(Scaled(20, 192), 40);
  EXPECT_EQ(Scaled(14, 144), 21);
  EXPECT_EQ(Scaled(88, 120), 110);
  EXPECT_EQ(Scaled(1, 24), 1);
  EXPECT_EQ(Scaled(20, 0), 20);
}

}  // namespace
}  // namespace box_helper
