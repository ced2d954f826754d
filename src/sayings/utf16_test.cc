#include "sayings/utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace sayings {
namespace {

// The bytes of units in the given byte order.
std::string Bytes(std::u16string_view units, Units order) {
  std::string out;
  for (const char16_t u : units) {
    const char lo = static_cast<char>(u & 0xFF);
    const char hi = static_cast<char>(u >> 8);
    out.push_back(order == Units::kUtf16Le ? lo : hi);
    out.push_back(order == Units::kUtf16Le ? hi : lo);
  }
  return out;
}

// Each case in both byte orders, whole and in pieces cut at every place:
// a unit or a surrogate pair cut by a piece's edge comes out whole.
TEST(Utf16ToUtf8, EveryCaseAlikeInPiecesAndInBothOrders) {
  struct {
    const char* label;
    std::u16string units;
    bool odd;  // one byte left over at the end
    std::string utf8;
  } const kCases[] = {
      {"ASCII and NUL", std::u16string(u"A|b\0c", 5), false,
       std::string("A|b\0c", 5)},
      {"two and three bytes", u"Grüße €", false,
       "Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac"},
      {"a pair", u"x\U0001F600y", false, "x\xf0\x9f\x98\x80y"},
      {"the mark", u"\uFEFFA", false,
       "\xef\xbb\xbf"
       "A"},
      {"a high surrogate at the end", u"a\xD83D", false, "a\xef\xbf\xbd"},
      {"a high surrogate, then text", u"\xD83Dz", false, "\xef\xbf\xbdz"},
      {"two high surrogates, then a low one", u"\xD83D\xD83D\xDE00", false,
       "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {"a lone low surrogate",
       u"a\xDE00"
       "b",
       false,
       "a\xef\xbf\xbd"
       "b"},
      {"a byte left over", u"ab", true, "ab\xef\xbf\xbd"},
      {"a high surrogate and a byte left over", u"\xD83D", true,
       "\xef\xbf\xbd\xef\xbf\xbd"},
      {"only a byte", u"", true, "\xef\xbf\xbd"},
      {"nothing", u"", false, ""},
  };
  for (const auto& c : kCases) {
    for (const Units order : {Units::kUtf16Le, Units::kUtf16Be}) {
      std::string bytes = Bytes(c.units, order);
      if (c.odd) bytes += '\x41';
      for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        Utf16ToUtf8 text(order);
        std::string out;
        text.Take(std::string_view(bytes).substr(0, cut), &out);
        text.Take(std::string_view(bytes).substr(cut), &out);
        text.Finish(&out);
        EXPECT_EQ(out, c.utf8) << c.label << " cut at " << cut
                               << (order == Units::kUtf16Be ? " BE" : " LE");
      }
    }
  }
}

}  // namespace
}  // namespace sayings
