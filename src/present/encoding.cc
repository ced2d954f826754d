#include "present/encoding.h"

#include "support/wtf8.h"

namespace present {

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    const support::Utf8Lead lead = support::ReadUtf8Lead(b);
    if (lead.length == 0 || text.size() - i < lead.length) return false;
    char32_t value = lead.bits;
    for (std::size_t k = 1; k < lead.length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      value = value << 6 | (c & 0x3Fu);
    }
    if (value < lead.least || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    i += lead.length;
  }
  return true;
}

Encoding SayingEncoding(std::string_view saying, bool file_marked) {
  if (file_marked) return Encoding::kUtf8;
  bool high = false;
  for (const char c : saying) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      high = true;
      break;
    }
  }
  return high && IsUtf8(saying) ? Encoding::kUtf8 : Encoding::kOem;
}

}  // namespace present
