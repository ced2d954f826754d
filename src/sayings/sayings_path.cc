/*
 * Works out the sayings file's path by byte searches alone, without asking the file system.
 */
#include "sayings/sayings_path.h"

namespace sayings {

std::string SayingsPath(std::string_view program_path, bool windows_paths) {
  const std::string_view separators = windows_paths ? "\\/:" : "/";
  const std::size_t sep = program_path.find_last_of(separators);
  const std::size_t name = sep == std::string_view::npos ? 0 : sep + 1;
  // May hit a directory's dot: in "/my.tools/prog" it is 3, below name at 10, so nothing is cut.
  const std::size_t dot = program_path.rfind('.');
  // A dot that starts the name (".profile") marks no extension.
  const bool has_extension = dot != std::string_view::npos && dot > name;
  std::string path(
      program_path.substr(0, has_extension ? dot : std::string_view::npos));
  path += ".asc";
  return path;
}

}  // namespace sayings
