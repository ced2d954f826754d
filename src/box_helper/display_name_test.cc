#include "box_helper/display_name.h"

#include <gtest/gtest.h>

namespace box_helper {
namespace {

using Kind = DisplayAddress::Kind;

TEST(ParseDisplayName, FindsTheServersSocketOrPort) {
  struct Case {
    const char* name;
    Kind kind;
    const char* host;
    int number;
  };
  const Case kCases[] = {
      {":0", Kind::kLocal, "", 0},
      {":12.1", Kind::kLocal, "", 12},
      {"unix:3", Kind::kLocal, "", 3},
      {"unix/:3", Kind::kLocal, "", 3},
      {"127.0.0.1:77", Kind::kTcp, "127.0.0.1", 77},
      {"localhost:10.0", Kind::kTcp, "localhost", 10},
      {"tcp/box.example:1", Kind::kTcp, "box.example", 1},
      {"tcp/:2", Kind::kTcp, "localhost", 2},
      {"[::1]:5", Kind::kTcp, "::1", 5},
      {"inet6/[fe80::1]:0", Kind::kTcp, "fe80::1", 0},
      {"", Kind::kUnknown, "", 0},
      {"host::0", Kind::kUnknown, "", 0},
      {"/tmp/launch-x/org.x:0", Kind::kUnknown, "", 0},
      {"host", Kind::kUnknown, "", 0},
      {"host:", Kind::kUnknown, "", 0},
      {":x", Kind::kUnknown, "", 0},
      {":0.", Kind::kUnknown, "", 0},
      {":1-2", Kind::kUnknown, "", 0},
      {":59536", Kind::kUnknown, "", 0},  // port past 65535
      {"local/:0", Kind::kUnknown, "", 0},
  };
  for (const Case& c : kCases) {
    const DisplayAddress a = ParseDisplayName(c.name);
    EXPECT_EQ(a.kind, c.kind) << c.name;
    if (a.kind == c.kind && c.kind != Kind::kUnknown) {
      EXPECT_EQ(a.host, c.host) << c.name;
      EXPECT_EQ(a.number, c.number) << c.name;
    }
  }
}

}  // namespace
}  // namespace box_helper
