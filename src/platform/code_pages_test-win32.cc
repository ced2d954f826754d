#include <gtest/gtest.h>

#include "platform/code_pages.h"
#include "platform/platform.h"
#include "support/win32.h"

namespace platform {
namespace {

// Paths as the consoles of several countries show them. Each character a
// code page lacks is one '?', a surrogate pair included; nothing becomes a
// look-alike ("A" for U+0100, "/" for U+2215).
TEST(ToCodePage, SpellsWhatTheCodePageHasAndMarksTheRest) {
  struct {
    const char* text;
    unsigned cp;
    std::string bytes;
  } const kCases[] = {
      {"C:\\Tools\\Sagelot32.asc", 437, "C:\\Tools\\Sagelot32.asc"},
      {"M\xc3\xbcller", 437, "M\x81ller"},
      {"M\xc3\xbcller", 850, "M\x81ller"},
      {"M\xc3\xbcller", 1252, "M\xfcller"},
      {"w\xd1\x82\xd0\xb5\xd1\x81\xd1\x82", 437, "w????"},
      {"w\xd1\x82\xd0\xb5\xd1\x81\xd1\x82", 866, "w\xe2\xa5\xe1\xe2"},
      {"\xce\xb1\xce\xb2", 737, "\x98\x99"},
      {"\xe5\xb7\xa5\xe5\x85\xb7", 936, "\xb9\xa4\xbe\xdf"},
      {"\xe5\xb7\xa5\xe5\x85\xb7", 437, "??"},
      {"a\xf0\x9d\x84\x9e"
       "b",
       437, "a?b"},
      {"a\xf0\x9d\x84\x9e"
       "b",
       936, "a?b"},
      {"a\xf0\x9d\x84\x9e"
       "b",
       CP_UTF8,
       "a\xf0\x9d\x84\x9e"
       "b"},
      {"\xc4\x80\xe2\x88\x95", 437, "??"},
      // A lone surrogate, and bytes that are no WTF-8 at all.
      {"a\xed\xa0\xb4"
       "b",
       437, "a?b"},
      {"a\xed\xa0\xb4"
       "b",
       CP_UTF8, "a?b"},
      {"a\xff"
       "b",
       437, "a?b"},
      {"a\xff"
       "b",
       CP_UTF8, "a?b"},
      // A code page the system does not know.
      {"\xd1\x82\xf0\x9d\x84\x9e", 99999, "??"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ToCodePage(c.text, c.cp), c.bytes) << c.text << " in " << c.cp;
  }
}

TEST(SystemText, EnglishWhereAskedAndTheSystemsOwnWhereThatIsMissing) {
  const unsigned kEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  const unsigned kSwahili = MAKELANGID(LANG_SWAHILI, SUBLANG_DEFAULT);
  const std::string english = SystemText(ERROR_FILE_NOT_FOUND, kEnglish);
  ASSERT_FALSE(english.empty());
  for (const char c : english) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(ErrorMessage(ERROR_FILE_NOT_FOUND), english);
  // No message table in Swahili: the system's own language stands in.
  EXPECT_EQ(SystemText(ERROR_FILE_NOT_FOUND, kSwahili),
            SystemText(ERROR_FILE_NOT_FOUND, 0));
  EXPECT_EQ(SystemText(0x12345, kEnglish), "");
  EXPECT_EQ(ErrorMessage(0x12345), "error 74565");
}

}  // namespace
}  // namespace platform
