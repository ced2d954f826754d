#include "sayings/utf16.h"

#include "support/wtf8.h"

namespace sayings {
namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void Utf16ToUtf8::Take(std::string_view bytes, std::string* out) {
  const auto unit = [this](unsigned first, unsigned second) {
    return static_cast<char16_t>(big_endian_ ? first << 8 | second
                                             : second << 8 | first);
  };
  std::size_t i = 0;
  if (byte_ >= 0 && !bytes.empty()) {
    Unit(unit(static_cast<unsigned>(byte_),
              static_cast<unsigned char>(bytes[0])),
         out);
    byte_ = -1;
    i = 1;
  }
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(static_cast<unsigned char>(bytes[i]),
                            static_cast<unsigned char>(bytes[i + 1]));
    if (u < 0x80 && high_ == 0) {
      out->push_back(static_cast<char>(u));
    } else {
      Unit(u, out);
    }
  }
  if (i < bytes.size()) byte_ = static_cast<unsigned char>(bytes[i]);
}

void Utf16ToUtf8::Unit(char16_t unit, std::string* out) {
  if (high_ != 0) {
    if (IsLow(unit)) {
      support::AppendUtf8(
          0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00), out);
      high_ = 0;
      return;
    }
    support::AppendUtf8(support::kReplacement, out);
    high_ = 0;
  }
  if (IsHigh(unit)) {
    high_ = unit;
  } else {
    support::AppendUtf8(IsLow(unit) ? support::kReplacement : unit, out);
  }
}

void Utf16ToUtf8::Finish(std::string* out) {
  if (high_ != 0) support::AppendUtf8(support::kReplacement, out);
  if (byte_ >= 0) support::AppendUtf8(support::kReplacement, out);
  high_ = 0;
  byte_ = -1;
}

}  // namespace sayings
