#include "platform/text/wtf8.h"

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsLead(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsTrail(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void Append(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string Wtf8FromUtf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (IsLead(c) && i + 1 < units.size() && IsTrail(units[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    Append(c, &out);
  }
  return out;
}

bool Utf16FromWtf8(std::string_view bytes, std::u16string* units) {
  units->clear();
  units->reserve(bytes.size());
  bool well_formed = true;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      units->push_back(b);
      ++i;
      continue;
    }
    const Utf8Lead lead = ReadUtf8Lead(b);
    const std::size_t length = lead.length;
    const char32_t least = lead.least;
    char32_t c = lead.bits;
    std::size_t taken = 1;
    bool ok = length > 0;
    while (ok && taken < length) {
      const auto next = i + taken < bytes.size()
                            ? static_cast<unsigned char>(bytes[i + taken])
                            : 0;
      if ((next & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
      ++taken;
      // Refuse an overlong or too large form as soon as its second byte
      // shows it, so that the bytes after it start afresh.
      if (taken == 2 && length > 2) {
        const char32_t shift = 6 * static_cast<char32_t>(length - 2);
        if ((c << shift) < least || (c << shift) > 0x10FFFF) {
          ok = false;
          taken = 1;
        }
      }
    }
    if (!ok) {
      units->push_back(kReplacement);
      well_formed = false;
      // A sequence cut short stands for one replacement; a refused lead
      // byte for one of its own.
      i += taken;
      continue;
    }
    if (c < 0x10000) {
      units->push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      units->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
    i += length;
  }
  return well_formed;
}

}  // namespace platform
