// The Windows command-line splitter against a byte-by-byte state machine of
// its rules, and a round trip: any arguments without quotes and NULs, each
// put in quotes and joined with blanks, split back into the same list.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/cmdline.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Separator(char c) {
  return static_cast<unsigned char>(c) >= 1 &&
         static_cast<unsigned char>(c) <= 32;
}

// Blanks and control bytes separate; a quote opens a piece up to the next
// quote or the end, quotes are dropped, a pair of quotes where an argument
// would begin is skipped, a NUL ends the line, and the first argument (the
// program's name) is dropped.
std::vector<std::string> ModelSplit(std::string_view line) {
  enum class State { kBetween, kPlain, kQuoted };
  std::vector<std::string> args;
  State state = State::kBetween;
  for (std::size_t i = 0; i < line.size() && line[i] != '\0'; ++i) {
    const char c = line[i];
    switch (state) {
      case State::kBetween:
        if (Separator(c)) break;
        if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
          ++i;
          break;
        }
        args.emplace_back();
        if (c == '"') {
          state = State::kQuoted;
        } else {
          args.back().push_back(c);
          state = State::kPlain;
        }
        break;
      case State::kPlain:
        if (Separator(c)) {
          state = State::kBetween;
        } else if (c == '"') {
          state = State::kQuoted;
        } else {
          args.back().push_back(c);
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          state = State::kPlain;
        } else {
          args.back().push_back(c);
        }
        break;
    }
  }
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = support::SplitCommandLine(line);
  Check(args == ModelSplit(line));

  // The input cut into words at quotes and NULs; the non-empty ones make
  // the argument list to quote, join and split again.
  std::vector<std::string> words;
  std::string word;
  for (const char c : line) {
    if (c == '"' || c == '\0') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::string joined = "prog.exe";
  for (const std::string& w : words) joined += " \"" + w + "\"";
  Check(support::SplitCommandLine(joined) == words);
  return 0;
}
