// Which encoding a saying is in, as far as its showing is concerned. The
// sayings file has always been in the OEM code page on Windows; the editors
// Windows users have at hand write UTF-8. Linux shows every saying as its
// bytes, UTF-8 or not.
#pragma once

#include <string_view>

namespace present {

enum class Encoding {
  kOem,   ///< the OEM code page: bytes to the console, OemToAnsi for the box
  kUtf8,  ///< UTF-8: as UTF-16 to a Windows console and box
};

/// True when text is well-formed UTF-8: no stray continuation byte, no
/// sequence cut short, no overlong form, no surrogate, nothing past
/// U+10FFFF.
bool IsUtf8(std::string_view text);

/// A saying is UTF-8 when its file began with a UTF-8 byte-order mark, or
/// when it is well-formed UTF-8 and holds a byte of 128 or more: a text in
/// code page 850 is almost never well-formed UTF-8, and an ASCII saying is
/// the same either way. Everything else is OEM, as always.
Encoding SayingEncoding(std::string_view saying, bool file_marked);

}  // namespace present
