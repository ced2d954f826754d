#include "sayings/utf16.h"

#include "platform/text/wtf8.h"

namespace sayings {
namespace {

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

void Utf16ToUtf8::Take(std::string_view bytes, std::string* out) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (byte_ < 0) {
      byte_ = b;
      continue;
    }
    const auto first = static_cast<unsigned>(byte_);
    byte_ = -1;
    Unit(static_cast<char16_t>(big_endian_ ? first << 8 | b : b << 8 | first),
         out);
  }
}

void Utf16ToUtf8::Unit(char16_t unit, std::string* out) {
  if (high_ != 0) {
    if (IsLow(unit)) {
      platform::AppendUtf8(
          0x10000 + ((char32_t{high_} - 0xD800) << 10) + (unit - 0xDC00), out);
      high_ = 0;
      return;
    }
    platform::AppendUtf8(platform::kReplacement, out);
    high_ = 0;
  }
  if (IsHigh(unit)) {
    high_ = unit;
  } else {
    platform::AppendUtf8(IsLow(unit) ? platform::kReplacement : unit, out);
  }
}

void Utf16ToUtf8::Finish(std::string* out) {
  if (high_ != 0) platform::AppendUtf8(platform::kReplacement, out);
  if (byte_ >= 0) platform::AppendUtf8(platform::kReplacement, out);
  high_ = 0;
  byte_ = -1;
}

}  // namespace sayings
