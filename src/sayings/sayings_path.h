#pragma once

#include <string>
#include <string_view>

namespace sayings {

/// The sayings file that belongs to the program at program_path: the file
/// name's extension (from its last dot) replaced by ".asc", or ".asc"
/// appended to a name without one. Directory names are never touched.
/// Windows paths separate with '\\' or '/', POSIX ones with '/'.
std::string SayingsPath(std::string_view program_path, bool windows_paths);

}  // namespace sayings
