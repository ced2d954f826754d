#include "support/long_path.h"

#include "support/long_form.h"
#include "support/wtf8.h"

namespace support {

std::string ExtendedLengthPath(std::string_view path) {
  const LongForm form = LongFormOf(path.data(), path.size());
  if (*form.prefix == '\0') return std::string(path);
  std::string out = form.prefix;
  out += path.substr(form.skip);
  // The extended form takes the path as it is: only backslashes separate.
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

bool WideNameForOpen(std::string_view path, std::u16string* name) {
  if (!Utf16FromWtf8(path, name)) return false;
  // The limit counts UTF-16 units, not bytes.
  if (name->size() >= kMaxPath) Utf16FromWtf8(ExtendedLengthPath(path), name);
  return true;
}

}  // namespace support
