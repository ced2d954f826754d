#pragma once

#include <string>
#include <string_view>

namespace support {

/// The extended-length ("\\?\") form of an absolute Windows path, which
/// opens however long the path is: "C:\x" becomes "\\?\C:\x" and
/// "\\server\share\x" becomes "\\?\UNC\server\share\x", with every '/'
/// turned into '\'. A path already in that form, or a relative one, which
/// has none, comes back unchanged.
std::string ExtendedLengthPath(std::string_view path);

/// The wide name a Windows open is given for path (WTF-8): path itself, or
/// its extended-length form where it has MAX_PATH (260) units or more, the
/// limit of a classic name. False, with *name undefined, where path is no
/// WTF-8 and so names no file.
bool WideNameForOpen(std::string_view path, std::u16string* name);

}  // namespace support
