#include "sayings/sayings_file.h"

#include <utility>

namespace sayings {

std::string SayingsPath(std::string_view program_path, bool windows_paths) {
  const std::string_view separators = windows_paths ? "\\/:" : "/";
  const std::size_t sep = program_path.find_last_of(separators);
  const std::size_t name = sep == std::string_view::npos ? 0 : sep + 1;
  const std::size_t dot = program_path.rfind('.');
  // A dot that starts the name (".profile") marks no extension.
  const bool has_extension = dot != std::string_view::npos && dot > name;
  std::string path(
      program_path.substr(0, has_extension ? dot : std::string_view::npos));
  path += ".asc";
  return path;
}

std::uint64_t Random::Next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

std::uint64_t Draw(Random& random, std::uint64_t n) {
  if (n == 0) return 0;
  // Values below `threshold` would favour the low remainders; redraw them.
  const std::uint64_t threshold = (0 - n) % n;
  for (;;) {
    const std::uint64_t r = random.Next();
    if (r >= threshold) return r % n;
  }
}

SayingsFile::SayingsFile(FileSystem& fs, std::string path, CountPlan plan,
                         LineEnds rules)
    : fs_(fs), path_(std::move(path)), plan_(plan), rules_(rules) {}

int SayingsFile::Open() { return fs_.Open(path_, &file_); }

ReadFailure SayingsFile::PickAndRead(Random& random, std::string* saying,
                                     std::uint64_t most) {
  using Kind = ReadFailure::Kind;
  FileInfo counted;
  const bool known = file_->Info(&counted) == 0;
  ReadBuffer buffer(BlockReader::kBlockSize);
  Checkpoints checkpoints;
  Tally tally;
  if (const int err = CountLines(*file_, known ? counted.size : 0, plan_,
                                 rules_, buffer, &tally, &checkpoints)) {
    return {Kind::kRead, err};
  }
  saying_count_ = tally.Lines(rules_);
  utf8_marked_ = tally.BeginsWithUtf8Mark();
  pick_index_ = Draw(random, saying_count_) + 1;

  file_.reset();
  if (const int err = fs_.Open(path_, &file_)) return {Kind::kReopen, err};
  // A checkpoint holds in the file as it was counted: in one replaced or
  // rewritten since, it may point into the middle of a line.
  FileInfo reopened;
  const bool same = known && file_->Info(&reopened) == 0 && reopened == counted;
  const Checkpoint from =
      same ? checkpoints.Before(pick_index_ - 1) : Checkpoint{};
  // In the counted file the line ends before the next checkpoint past it: a
  // long line gets its room at once instead of growing into it.
  const std::uint64_t longest =
      same ? checkpoints.After(pick_index_ - 1, counted.size) - from.offset : 0;
  BlockReader reader(*file_, buffer, rules_, from.offset);
  bool reached = true;
  if (const int err = reader.ReadLine(pick_index_ - 1 - from.ends, saying,
                                      &reached, longest, most)) {
    return {Kind::kRead, err};
  }
  // The file lost lines between the two reads: the drawn one is gone. An
  // empty file has no line to lose; its one saying is the empty one.
  if (!reached && saying_count_ > 0) return {Kind::kChanged, 0};
  // The mark tells the encoding; it is not text. Taken from the file as it
  // is read, which may have been replaced since the count.
  if (pick_index_ == 1 && saying->starts_with(kUtf8Mark)) {
    saying->erase(0, kUtf8Mark.size());
  }
  return {};
}

}  // namespace sayings
