#include "support/cmdline.h"

namespace support {

std::vector<std::string> SplitCommandLine(std::string_view line) {
  // The rule reads up to a NUL, which ends the line as it ends the
  // runtime's C string.
  const std::string text(line);
  std::vector<std::string> args;
  const char* p = SkipToArgument(text.c_str());
  if (*p == '\0') return args;
  p = TakeArgument(p, [](char) {});  // the program's name
  for (p = SkipToArgument(p); *p != '\0'; p = SkipToArgument(p)) {
    std::string arg;
    p = TakeArgument(p, [&arg](char c) { arg.push_back(c); });
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace support
