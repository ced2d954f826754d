#include "support/cmdline.h"

namespace support {
namespace {

bool IsSeparator(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

// Reads one argument starting at *pos; returns false when none is left.
bool NextArgument(std::string_view line, std::size_t* pos, std::string* arg) {
  std::size_t i = *pos;
  for (;;) {
    while (i < line.size() && IsSeparator(line[i])) ++i;
    if (i + 1 < line.size() && line[i] == '"' && line[i + 1] == '"') {
      i += 2;
    } else {
      break;
    }
  }
  // A NUL ends the line, as it ends the runtime's C string.
  if (i >= line.size() || line[i] == '\0') {
    *pos = i;
    return false;
  }
  arg->clear();
  bool quoted = false;
  for (; i < line.size() && line[i] != '\0'; ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsSeparator(c)) {
      break;
    } else {
      arg->push_back(c);
    }
  }
  *pos = i;
  return true;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::size_t pos = 0;
  std::string arg;
  if (!NextArgument(line, &pos, &arg)) return args;  // the program's name
  while (NextArgument(line, &pos, &arg)) args.push_back(arg);
  return args;
}

}  // namespace support
