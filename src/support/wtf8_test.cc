#include "support/wtf8.h"

#include <gtest/gtest.h>

#include <random>

namespace support {
namespace {

TEST(Wtf8, SpellsEveryUnitSequenceAndReadsItBack) {
  struct {
    std::u16string units;
    std::string bytes;
  } const kCases[] = {
      {u"", ""},
      {u"C:\\Tools\\Sagelot32.exe", "C:\\Tools\\Sagelot32.exe"},
      {u"\u00fc\u0442\u03b1\u4e2d", "\xc3\xbc\xd1\x82\xce\xb1\xe4\xb8\xad"},
      {u"\u007f\u0080\u07ff\u0800\uffff",
       "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf"},
      // A surrogate pair is one code point of four bytes.
      {u"a\U0001D11Eb",
       "a\xf0\x9d\x84\x9e"
       "b"},
      {u"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
      // Lone surrogates keep three bytes each, wherever they stand.
      {std::u16string{u'a', 0xD834, u'b'},
       "a\xed\xa0\xb4"
       "b"},
      {std::u16string{0xDD1E}, "\xed\xb4\x9e"},
      {std::u16string{0xDD1E, 0xD834}, "\xed\xb4\x9e\xed\xa0\xb4"},
      {std::u16string{0xD834, 0xD834, 0xDD1E}, "\xed\xa0\xb4\xf0\x9d\x84\x9e"},
      {std::u16string{u'x', 0xDBFF}, "x\xed\xaf\xbf"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Wtf8FromUtf16(c.units), c.bytes) << c.bytes;
    std::u16string back;
    EXPECT_TRUE(Utf16FromWtf8(c.bytes, &back)) << c.bytes;
    EXPECT_EQ(back, c.units) << c.bytes;
  }
}

// Any units at all, surrogates thrown in loose and in pairs, come back as
// they were.
TEST(Wtf8, RandomUnitsSurviveTheRoundTrip) {
  std::mt19937 rng(20261222);
  const char16_t kPicks[] = {u'a',   u'.',   u'\\',  0x7F,   0x80,
                             0x7FF,  0x800,  0xD7FF, 0xD800, 0xDBFF,
                             0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  for (int round = 0; round < 2000; ++round) {
    std::u16string units(rng() % 12, u'\0');
    for (char16_t& u : units) {
      u = rng() % 2 ? kPicks[rng() % std::size(kPicks)]
                    : static_cast<char16_t>(rng());
    }
    std::u16string back;
    ASSERT_TRUE(Utf16FromWtf8(Wtf8FromUtf16(units), &back));
    ASSERT_EQ(back, units) << round;
  }
}

TEST(Wtf8, IllFormedPiecesBecomeOneReplacementEach) {
  const char16_t R = 0xFFFD;
  struct {
    std::string bytes;
    std::u16string units;
  } const kCases[] = {
      {"\x80", {R}},
      {"a\xbf"
       "b",
       {u'a', R, u'b'}},
      {"\xc3", {R}},
      {"\xc3"
       "a",
       {R, u'a'}},
      {"\xe4\xb8", {R}},
      {"\xe4\xb8"
       "a",
       {R, u'a'}},
      {"\xf0\x9d\x84", {R}},
      // Overlong forms and values past U+10FFFF: the lead byte is refused,
      // and then each continuation byte on its own.
      {"\xc0\xaf", {R, R}},
      {"\xc1\xbf", {R, R}},
      {"\xe0\x80\xaf", {R, R, R}},
      {"\xf0\x80\x80\xaf", {R, R, R, R}},
      {"\xf4\x90\x80\x80", {R, R, R, R}},
      {"\xf5\x80", {R, R}},
      {"\xff", {R}},
      {"\xe4\xb8\xad\x80\xe4\xb8\xad", {u'\u4e2d', R, u'\u4e2d'}},
  };
  for (const auto& c : kCases) {
    std::u16string units;
    EXPECT_FALSE(Utf16FromWtf8(c.bytes, &units))
        << testing::PrintToString(c.bytes);
    EXPECT_EQ(units, c.units) << testing::PrintToString(c.bytes);
  }
}

TEST(DecodeUtf8, WellFormedAndBrokenSequences) {
  struct Case {
    const char* name;
    std::string in;
    std::u32string out;
  };
  const Case kCases[] = {
      {"ascii", "Ab1", U"Ab1"},
      {"umlauts", "\xc3\xa4\xc3\xb6\xc3\x9f", U"\u00e4\u00f6\u00df"},
      {"three and four bytes", "\xe2\x82\xac\xf0\x9f\x98\x80",
       U"\u20ac\U0001F600"},
      {"latin-1 byte", "a\xe4z", U"a\ufffdz"},
      {"stray continuation", "\x80", U"\ufffd"},
      {"cut off at the end", "a\xe2\x82", U"a\ufffd\ufffd"},
      {"overlong", "\xc0\xaf\xe0\x80\xaf", U"\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"surrogate", "\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
      {"NUL stays", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(DecodeUtf8(c.in), c.out) << c.name;
  }
}

}  // namespace
}  // namespace support
