#include "support/cmdline.h"

#include <gtest/gtest.h>

namespace support {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, SplitsLikeTheRuntime) {
  struct {
    std::string line;
    Args args;
  } const kCases[] = {
      {"prog.exe", {}},
      {"", {}},
      {"prog.exe -mb -to:5", {"-mb", "-to:5"}},
      {"\"C:\\Program Files\\prog.exe\" -?", {"-?"}},
      {"prog \"a b\" c", {"a b", "c"}},
      {"prog a\"b c\"d", {"ab cd"}},
      {"prog \"unterminated arg", {"unterminated arg"}},
      {"prog \"\"", {}},
      {"prog \"\" \"\"", {}},
      {"prog \"\"x", {"x"}},
      {"prog x\"\"", {"x"}},
      {"prog a\\\"b\"", {"a\\b"}},
      {"prog C:\\dir\\ file", {"C:\\dir\\", "file"}},
      {"prog\ta\x01"
       "b\x1f"
       "c d",
       {"a", "b", "c", "d"}},
      {"prog \x84\xe4 \xff", {"\x84\xe4", "\xff"}},
      {"   prog   a   ", {"a"}},
      {"prog \"\"\"a\"", {"a"}},
      {std::string("prog a\0b", 8), {"a"}},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
  }
}

TEST(SplitCommandLine, KeepsLongArguments) {
  const std::string big(100000, 'x');
  EXPECT_EQ(SplitCommandLine("prog " + big), Args{big});
}

// A starter passes on the tail after its own name under another name: the
// program must see the very arguments the starter was given.
TEST(CommandTail, GivesTheArgumentsThatFollowTheName) {
  struct {
    const char* line;
    const char* tail;
  } const kCases[] = {
      {"Sagelot32w.exe -mb", "-mb"},
      {"\"\" Sagelot32w.exe -mb", "-mb"},
      {"\"\"\"\" Sagelot32w.exe", ""},
      {"\"C:\\Program Files\\Sagelot32w.exe\" -to:5 -mb", "-to:5 -mb"},
      {"  \t Sagelot32w.exe \x01 -?", "-?"},
      {"a\"b c\"d -mb", "-mb"},
      {"\"unterminated name -mb", ""},
      {"Sagelot32w.exe \"\" -mb", "\"\" -mb"},
      {"Sagelot32w.exe", ""},
      {"", ""},
      {"Sagelot32w.exe  \"a b\"  c ", "\"a b\"  c "},
  };
  for (const auto& c : kCases) {
    const std::string tail = CommandTail(c.line);
    EXPECT_EQ(tail, c.tail) << c.line;
    EXPECT_EQ(SplitCommandLine("Sagelot32.exe " + tail),
              SplitCommandLine(c.line))
        << c.line;
  }
}

TEST(CommandTail, ReadsWideText) {
  const wchar_t line[] = L"\"\" \"C:\\A b\\Sagelot32w.exe\" -mb \u00e4";
  EXPECT_EQ(std::wstring(CommandTail(line)), L"-mb \u00e4");
}

}  // namespace
}  // namespace support
