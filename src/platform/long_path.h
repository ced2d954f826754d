#pragma once

#include <string>
#include <string_view>

namespace platform {

/// The extended-length ("\\?\") form of an absolute Windows path, which
/// opens however long the path is: "C:\x" becomes "\\?\C:\x" and
/// "\\server\share\x" becomes "\\?\UNC\server\share\x", with every '/'
/// turned into '\'. A path already in that form, or a relative one, which
/// has none, comes back unchanged.
std::string ExtendedLengthPath(std::string_view path);

}  // namespace platform
