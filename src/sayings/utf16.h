// The text of a UTF-16 sayings file as the rest of the program takes every
// saying that is known to be Unicode: UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "sayings/scan.h"

namespace sayings {

/// Turns the bytes of UTF-16 text, which may come in pieces cut anywhere,
/// into UTF-8. A surrogate pair is its one code point; a lone surrogate, and
/// a byte left over at the end, each become U+FFFD.
class Utf16ToUtf8 {
 public:
  /// Text in `units`, kUtf16Le or kUtf16Be.
  explicit Utf16ToUtf8(Units units) : big_endian_(units == Units::kUtf16Be) {}

  /// Appends to *out what `bytes` complete; holds back a cut unit and a
  /// high surrogate whose pair may follow.
  void Take(std::string_view bytes, std::string* out);
  /// The end of the text: appends U+FFFD for what is held back, if anything.
  void Finish(std::string* out);

 private:
  void Unit(char16_t unit, std::string* out);

  const bool big_endian_;
  int byte_ = -1;      // the first byte of a cut unit
  char16_t high_ = 0;  // a high surrogate, its low one to come
};

}  // namespace sayings
