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

}  // namespace
}  // namespace support
