#include "support/bounded_text.h"

#include <gtest/gtest.h>

#include <string>

namespace support {
namespace {

TEST(BoundedText, KeepsWhatFitsAndSaysWhenItCutShort) {
  BoundedText<char, 8> text;
  text << "ab" << 1234ull;
  EXPECT_STREQ(text.text(), "ab1234");
  EXPECT_FALSE(text.cut_short());
  text << "c";  // seven characters: the last that fit
  EXPECT_STREQ(text.text(), "ab1234c");
  EXPECT_FALSE(text.cut_short());
  text << "d";
  EXPECT_STREQ(text.text(), "ab1234c");
  EXPECT_TRUE(text.cut_short());
  text.Clear();
  text << 0ull << "-" << 4294967295ull;
  EXPECT_STREQ(text.text(), "0-42949");
  EXPECT_TRUE(text.cut_short());
}

TEST(BoundedText, TakesWhatASystemCallWrote) {
  BoundedText<wchar_t, 6> text;
  std::wstring(L"abcde").copy(text.buffer(), 5);
  text.Adopt(5);
  EXPECT_EQ(std::wstring(text.text()), L"abcde");
  text.Cut(2);
  text << L"x";
  EXPECT_EQ(std::wstring(text.text()), L"abx");
  // A call that needs more room says how much; nothing of it is kept.
  text.Adopt(6);
  EXPECT_EQ(text.length(), 0u);
  EXPECT_TRUE(text.cut_short());
}

}  // namespace
}  // namespace support
