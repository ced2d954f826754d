// Windows names are sequences of 16-bit units that need not be valid UTF-16:
// NTFS takes a lone surrogate in a file name. Inside the program such names
// travel as WTF-8, which is UTF-8 that also spells a lone surrogate (as the
// three bytes UTF-8 would give its code point), so every name converts to
// bytes and back without loss.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace support {

/// What a UTF-8 lead byte of two to four bytes announces: the sequence's
/// length, the value bits it carries and the smallest value a sequence of
/// that length may hold (so that overlong forms are refused). A byte that
/// cannot lead such a sequence gives length 0.
struct Utf8Lead {
  std::size_t length = 0;
  char32_t bits = 0;
  char32_t least = 0;
};
constexpr Utf8Lead ReadUtf8Lead(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, char32_t{b} & 0x1Fu, 0x80};
  if (b >= 0xE0 && b <= 0xEF) return {3, char32_t{b} & 0x0Fu, 0x800};
  if (b >= 0xF0 && b <= 0xF4) return {4, char32_t{b} & 0x07u, 0x10000};
  return {};
}

/// The WTF-8 spelling of units: UTF-8 for every well-formed code point, a
/// surrogate pair as its one code point, a lone surrogate as its own three
/// bytes (ED A0 80 to ED BF BF).
std::string Wtf8FromUtf16(std::u16string_view units);

/// The units that bytes spell. Each ill-formed piece (a stray continuation
/// byte, a sequence cut short, an overlong form, a value past U+10FFFF)
/// becomes one U+FFFD, and the result is then false; an encoded surrogate is
/// taken as that unit.
bool Utf16FromWtf8(std::string_view bytes, std::u16string* units);

/// What stands for a character that cannot be decoded.
inline constexpr char32_t kReplacement = 0xFFFD;

/// The code points of UTF-8 text. A byte that starts no well-formed
/// sequence (a stray continuation byte, a cut-off, overlong or surrogate
/// sequence) becomes U+FFFD, and decoding goes on with the next byte.
std::u32string DecodeUtf8(std::string_view text);

/// Appends the UTF-8 spelling of c.
void AppendUtf8(char32_t c, std::string* out);

}  // namespace support
