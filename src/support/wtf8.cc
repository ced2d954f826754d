#include "support/wtf8.h"

namespace support {
namespace {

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

namespace {

// The sequence at bytes[i], a byte of 128 or more: its value and length
// when well formed (surrogates included); else length 0, and `taken` bytes
// that stand for one replacement (its longest start that could have become
// well formed, at least 1).
struct Sequence {
  char32_t value = 0;
  std::size_t length = 0;
  std::size_t taken = 1;
};

Sequence ReadSequence(std::string_view bytes, std::size_t i) {
  const Utf8Lead lead = ReadUtf8Lead(static_cast<unsigned char>(bytes[i]));
  Sequence seq;
  if (lead.length == 0) return seq;
  char32_t c = lead.bits;
  std::size_t taken = 1;
  while (taken < lead.length) {
    const auto next = i + taken < bytes.size()
                          ? static_cast<unsigned char>(bytes[i + taken])
                          : 0;
    if ((next & 0xC0) != 0x80) {
      seq.taken = taken;
      return seq;
    }
    c = (c << 6) | (next & 0x3F);
    ++taken;
    // Refuse an overlong or too large form as soon as its second byte
    // shows it, so that the bytes after it start afresh.
    if (taken == 2 && lead.length > 2) {
      const char32_t shift = 6 * static_cast<char32_t>(lead.length - 2);
      if ((c << shift) < lead.least || (c << shift) > 0x10FFFF) return seq;
    }
  }
  if (c < lead.least || c > 0x10FFFF) return seq;
  seq.value = c;
  seq.length = lead.length;
  return seq;
}

}  // namespace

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
    const Sequence seq = ReadSequence(bytes, i);
    if (seq.length == 0) {
      units->push_back(static_cast<char16_t>(kReplacement));
      well_formed = false;
      i += seq.taken;
      continue;
    }
    char32_t c = seq.value;
    if (c < 0x10000) {
      units->push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      units->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      units->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
    i += seq.length;
  }
  return well_formed;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Sequence seq = ReadSequence(text, i);
    if (seq.length == 0 || (seq.value >= 0xD800 && seq.value <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(seq.value);
    i += seq.length;
  }
  return out;
}

void AppendUtf8(char32_t c, std::string* out) { Append(c, out); }

}  // namespace support
