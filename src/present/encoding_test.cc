#include "present/encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace present {
namespace {

TEST(SayingEncoding, Utf8WhereMarkedOrWhereItCanOnlyBeUtf8) {
  struct {
    const char* label;
    std::string saying;
    bool marked;
    Encoding want;
  } const kCases[] = {
      {"ASCII", "plain", false, Encoding::kOem},
      {"ASCII, marked file", "plain", true, Encoding::kUtf8},
      {"empty", "", false, Encoding::kOem},
      {"UTF-8 umlauts",
       "Gr\xc3\xbc\xc3\x9f"
       "e",
       false, Encoding::kUtf8},
      {"UTF-8, four bytes", "\xf0\x9f\x98\x80", false, Encoding::kUtf8},
      {"UTF-8, three bytes", "\xe2\x82\xac", false, Encoding::kUtf8},
      {"code page 850 umlauts",
       "Gr\x81\xe1"
       "e",
       false, Encoding::kOem},
      {"code page 850 box line", "\xc4\xc4\xc4", false, Encoding::kOem},
      {"ANSI umlaut", "\xfc", false, Encoding::kOem},
      {"cut short", "\xc3", false, Encoding::kOem},
      {"cut short before ASCII",
       "\xe2\x82"
       "a",
       false, Encoding::kOem},
      {"overlong", "\xc0\xaf", false, Encoding::kOem},
      {"overlong three bytes", "\xe0\x80\xaf", false, Encoding::kOem},
      {"surrogate", "\xed\xa0\x80", false, Encoding::kOem},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false, Encoding::kOem},
      {"stray continuation", "a\x80", false, Encoding::kOem},
      {"ill-formed, marked file", "\xc3", true, Encoding::kUtf8},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SayingEncoding(c.saying, c.marked), c.want) << c.label;
  }
}

}  // namespace
}  // namespace present
