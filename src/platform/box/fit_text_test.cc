#include "platform/box/fit_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace platform {
namespace {

// Every character 1 wide, "W" 3 wide, a TAB to the next multiple of 4: the
// fitting must measure, not count.
int Width(std::wstring_view text) {
  int x = 0;
  for (const wchar_t c : text) {
    if (c == L'\t') {
      x = (x / 4 + 1) * 4;
    } else {
      x += c == L'W' ? 3 : 1;
    }
  }
  return x;
}

TEST(FitText, LeavesWhatFitsAloneAndCutsTheRest) {
  struct Case {
    const char* name;
    std::wstring in;
    FitLimits limits;  // wrap_width, max_width, max_lines
    std::optional<std::wstring> out;
  };
  const Case kCases[] = {
      {"empty", L"", {8, 12, 3}, std::nullopt},
      {"short lines", L"one\r\ntwo\r\nthree", {8, 12, 3}, std::nullopt},
      {"lines wrapped at blanks still fit",
       L"one two three four",
       {8, 12, 3},
       std::nullopt},
      {"a word wider than the wrap stands alone and fits",
       L"a abcdefghijkl b",
       {8, 12, 3},
       std::nullopt},
      {"a run wider than the screen is broken at the wrap",
       L"abcdefghijklmnopqrstuvwxyz",
       {8, 12, 4},
       L"abcdefgh\r\nijklmnop\r\nqrstuvwx\r\nyz"},
      {"measured, not counted: W is 3 wide",
       L"WWWWWx",
       {8, 12, 3},
       L"WW\r\nWW\r\nWx"},
      {"the broken run's rest goes on with the line",
       L"ab abcdefghijklmn cd ef",
       {8, 12, 4},
       L"ab\r\nabcdefgh\r\nijklmn\r\ncd ef"},
      {"a wide word alone before a line break takes two lines",
       L"abcdefghijkl\r\nb",
       {8, 12, 3},
       std::nullopt},
      {"and is broken when those are too many",
       L"abcdefghijkl\r\nb",
       {8, 12, 2},
       L"abcdefgh\r\n\x2026"},
      {"a line more than the screen holds ends in the ellipsis line",
       L"1\r\n2\r\n3\r\n4",
       {8, 12, 3},
       L"1\r\n2\r\n\x2026"},
      {"wrapped lines count",
       L"one two three four five six",
       {8, 12, 3},
       L"one two\r\nthree\r\n\x2026"},
      {"lone CR and lone LF end lines; the cut text has CR LF",
       L"1\r2\n3\r\n4",
       {8, 12, 3},
       L"1\r\n2\r\n\x2026"},
      {"exactly as many lines as fit",
       L"1\r\n2\r\n3",
       {8, 12, 3},
       std::nullopt},
      {"an empty last line counts",
       L"1\r\n2\r\n3\r\n",
       {8, 12, 3},
       L"1\r\n2\r\n\x2026"},
      {"blanks at a break are dropped",
       L"ab    cd\r\nx\r\ny\r\nz",
       {3, 12, 3},
       L"ab\r\ncd\r\n\x2026"},
      {"a line of one: its start and the ellipsis",
       L"abc def ghi\r\nx",
       {8, 12, 1},
       L"abc def\x2026"},
      {"a TAB reaches to its stop", L"\tabcd\r\nx", {8, 8, 2}, std::nullopt},
      {"a TAB counts when it makes the line too wide",
       L"\tabcde x",
       {8, 8, 2},
       L"\tabcd\r\ne x"},
      {"a surrogate pair is never split",
       L"abcdefghijk\xD83D\xDE00z",
       {12, 13, 3},
       L"abcdefghijk\r\n\xD83D\xDE00z"},
  };
  for (const Case& c : kCases) {
    const std::optional<std::wstring> got =
        FitText(c.in, c.limits, Width, L"\x2026");
    EXPECT_EQ(got.has_value(), c.out.has_value()) << c.name;
    if (got && c.out) {
      EXPECT_EQ(*got, *c.out) << c.name;
    }
  }
}

TEST(FitText, TheStartOfALongerTextIsCutEvenWhereItFits) {
  const FitLimits limits{8, 12, 3};
  EXPECT_EQ(FitText(L"1\r\n2", limits, Width, L"...", true), L"1\r\n2\r\n...");
  EXPECT_EQ(FitText(L"1\r\n2\r\n3\r\n4", limits, Width, L"...", true),
            L"1\r\n2\r\n...");
  EXPECT_EQ(FitText(L"abc def ghi", {8, 12, 1}, Width, L"...", true),
            L"abc d...");
}

TEST(FitText, EveryLineOfACutTextFitsTheLimits) {
  // Words of every length, lines of every kind: whatever comes back must
  // fit the limits once the box lays it out again.
  std::wstring text;
  for (int i = 0; i < 200; ++i) {
    text.append(static_cast<std::size_t>(i % 23 + 1), L"abWx"[i % 4]);
    text.append(i % 7 == 0 ? L"\r\n" : (i % 5 == 0 ? L"\t" : L" "));
  }
  for (const std::size_t max_lines : {1u, 2u, 5u, 40u}) {
    const FitLimits limits{10, 16, max_lines};
    const std::optional<std::wstring> got =
        FitText(text, limits, Width, L"...");
    ASSERT_TRUE(got.has_value()) << max_lines;
    EXPECT_FALSE(FitText(*got, limits, Width, L"...").has_value())
        << max_lines << ": " << std::string(got->begin(), got->end());
    EXPECT_EQ(got->substr(got->size() - 3), L"...") << max_lines;
  }
}

TEST(FitText, MeasuresOnlyWhatTheScreenCanHold) {
  // Ten million characters without a line break or a blank, then a long
  // text of short lines: the measuring stays near what the box can show.
  const std::wstring run(10'000'000, L'x');
  std::wstring lines;
  for (int i = 0; i < 1'000'000; ++i) lines.append(L"line\r\n");
  for (const std::wstring* text : {&run, &std::as_const(lines)}) {
    std::size_t measured = 0;
    const auto counting = [&measured](std::wstring_view piece) {
      measured += piece.size();
      return Width(piece);
    };
    const std::optional<std::wstring> got =
        FitText(*text, {60, 80, 30}, counting, L"...");
    ASSERT_TRUE(got.has_value());
    EXPECT_LT(measured, 100'000u);
    EXPECT_EQ(got->substr(got->size() - 5), L"\r\n...");
  }
}

// A box as a system lays it out: a frame of 8 around a client area, the
// text at (20, 30) in it, OK below the text.
BoxLayout LaidOut(int text_width, int text_height, int box_left, int box_top,
                  bool centred_button) {
  BoxLayout b;
  b.box = {box_left, box_top, box_left + text_width + 56,
           box_top + text_height + 110};
  b.text = {box_left + 28, box_top + 30, box_left + 28 + text_width,
            box_top + 30 + text_height};
  const int button_left =
      centred_button ? box_left + (b.box.width() - 80) / 2 : b.box.right - 100;
  b.button = {button_left, b.text.bottom + 20, button_left + 80,
              b.text.bottom + 46};
  return b;
}

TEST(BoxFit, TheBoxsOwnMarginsAreTheRoomItLeavesItsText) {
  struct Case {
    const char* name;
    BoxLayout laid_out;
    Rect work;
    int line;
    FitLimits limits;  // wrap_width, max_width, max_lines
  };
  const Case kCases[] = {
      {"a tall narrow box keeps its wrap",
       LaidOut(60, 1200, 100, -200, true),
       {0, 0, 1024, 768},
       16,
       {60, 1024 - 56, (768 - 110) / 16}},
      {"a box wider than the screen wraps at what is left",
       LaidOut(7000, 16, -3000, 300, true),
       {0, 0, 640, 480},
       16,
       {640 - 56, 640 - 56, (480 - 110) / 16}},
      {"a work area beside a task bar, at twice the scale",
       LaidOut(300, 2000, 0, 0, false),
       {0, 40, 320, 240},
       25,
       {264, 264, (200 - 110) / 25}},
      {"a text the box did not lay out wraps at the screen's width",
       LaidOut(138, 0, 60, 60, true),
       {0, 0, 320, 240},
       25,
       {320 - 56, 320 - 56, (240 - 110) / 25}},
      {"margins bigger than the screen still leave one line",
       LaidOut(300, 2000, 0, 0, false),
       {0, 0, 50, 100},
       25,
       {1, 1, 1}},
  };
  for (const Case& c : kCases) {
    const FitLimits got = LimitsInBox(c.laid_out, c.work, c.line);
    EXPECT_EQ(got.wrap_width, c.limits.wrap_width) << c.name;
    EXPECT_EQ(got.max_width, c.limits.max_width) << c.name;
    EXPECT_EQ(got.max_lines, c.limits.max_lines) << c.name;
  }
  EXPECT_FALSE(FitsIn(LaidOut(60, 1200, 0, 0, true).box, {0, 0, 1024, 768}));
  EXPECT_TRUE(FitsIn(LaidOut(60, 600, -50, -50, true).box, {0, 0, 1024, 768}))
      << "a box that fits is left where the system put it";
}

TEST(BoxFit, TheRefittedBoxLiesOnTheWorkAreaWithOKBelowItsText) {
  const Rect work{0, 40, 1024, 768};
  for (const bool centred : {true, false}) {
    const BoxLayout laid_out = LaidOut(60, 1200, 400, -200, centred);
    const BoxLayout got = Refit(laid_out, work, 60, 600);
    EXPECT_EQ(got.box.width(), laid_out.box.width()) << centred;
    EXPECT_EQ(got.box.height(), 600 + 110) << centred;
    EXPECT_GE(got.box.left, work.left);
    EXPECT_GE(got.box.top, work.top);
    EXPECT_LE(got.box.right, work.right);
    EXPECT_LE(got.box.bottom, work.bottom);
    EXPECT_EQ(got.box.top - work.top, work.bottom - got.box.bottom)
        << "centred";
    // The text keeps its place in the box, OK its gap below the text.
    EXPECT_EQ(got.text.left - got.box.left, 28);
    EXPECT_EQ(got.text.top - got.box.top, 30);
    EXPECT_EQ(got.text.height(), 600);
    EXPECT_EQ(got.button.top - got.text.bottom, 20);
    EXPECT_EQ(got.button.width(), 80);
    EXPECT_EQ(got.button.height(), 26);
    EXPECT_LE(got.button.bottom, got.box.bottom);
  }
  // A box shrunk across: a centred OK stays centred (also one a few pixels
  // off the middle), one at the right keeps its gap to the right.
  for (const bool centred : {true, false}) {
    BoxLayout laid_out = LaidOut(7000, 16, -3000, 300, centred);
    if (centred) {
      laid_out.button.left += 3;
      laid_out.button.right += 3;
    }
    const BoxLayout got = Refit(laid_out, {0, 0, 640, 480}, 584, 160);
    EXPECT_EQ(got.box.left, 0);
    EXPECT_EQ(got.box.width(), 640);
    EXPECT_EQ(got.box.height(), 270);
    if (centred) {
      EXPECT_EQ(got.button.left - got.box.left,
                got.box.right - got.button.right);
    } else {
      EXPECT_EQ(got.box.right - got.button.right, 20);
    }
  }
  // A box whose frame alone is wider than the work area is kept on it.
  const BoxLayout wide = LaidOut(300, 2000, 0, 0, true);
  const BoxLayout got = Refit(wide, {0, 0, 50, 100}, 1, 25);
  EXPECT_EQ(got.box.width(), 50);
  EXPECT_EQ(got.box.height(), 100);
  EXPECT_EQ(got.box.left, 0);
  EXPECT_EQ(got.box.top, 0);
}

}  // namespace
}  // namespace platform
