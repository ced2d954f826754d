#include "box_helper/bidi.h"

#include <gtest/gtest.h>

namespace box_helper {
namespace {

TEST(ToVisual, RightToLeftLinesInTheOrderTheyAreSeen) {
  if (!HasBidi()) GTEST_SKIP() << "libfribidi.so.0 is not installed";
  struct {
    const char* what;
    std::u32string logical;
    std::u32string visual;
    bool right_to_left;
  } const kCases[] = {
      {"Latin stays", U"Think first.", U"Think first.", false},
      // shalom olam: the letters from right to left.
      {"Hebrew", U"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
       U"\u05dd\u05dc\u05d5\u05e2 \u05dd\u05d5\u05dc\u05e9", true},
      // A Latin word and a number inside a Hebrew line keep their own order.
      {"Hebrew with Latin", U"\u05d0\u05d1 abc 12", U"abc 12 \u05d1\u05d0",
       true},
      {"Latin with Hebrew", U"ab \u05d0\u05d1 cd", U"ab \u05d1\u05d0 cd",
       false},
      // salam: sin joined to lam, lam and alef one ligature, mim on its own
      // (alef joins nothing after it), from right to left.
      {"Arabic joined", U"\u0633\u0644\u0627\u0645", U"\ufee1\ufefc\ufeb3",
       true},
      {"empty", U"", U"", false},
  };
  for (const auto& c : kCases) {
    const VisualLine v = ToVisual(c.logical);
    EXPECT_EQ(v.text, c.visual) << c.what;
    EXPECT_EQ(v.right_to_left, c.right_to_left) << c.what;
  }
}

}  // namespace
}  // namespace box_helper
