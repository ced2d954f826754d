// Windows names are sequences of 16-bit units that need not be valid UTF-16:
// NTFS takes a lone surrogate in a file name. Inside the program such names
// travel as WTF-8, which is UTF-8 that also spells a lone surrogate (as the
// three bytes UTF-8 would give its code point), so every name converts to
// bytes and back without loss.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The WTF-8 spelling of units: UTF-8 for every well-formed code point, a
/// surrogate pair as its one code point, a lone surrogate as its own three
/// bytes (ED A0 80 to ED BF BF).
std::string Wtf8FromUtf16(std::u16string_view units);

/// The units that bytes spell. Each ill-formed piece (a stray continuation
/// byte, a sequence cut short, an overlong form, a value past U+10FFFF)
/// becomes one U+FFFD, and the result is then false; an encoded surrogate is
/// taken as that unit.
bool Utf16FromWtf8(std::string_view bytes, std::u16string* units);

}  // namespace platform
