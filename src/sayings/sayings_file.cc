#include "sayings/sayings_file.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "sayings/utf16.h"

namespace sayings {
namespace {

// Past two, more threads reading ahead gain nothing: the copies out of the
// file cache are then as fast as the memory.
constexpr unsigned kMostReadAhead = 3;

// Reads the file's first bytes, as many as fit in front[2].
int ReadFront(ByteSource& file, char (&front)[2], std::size_t* got) {
  *got = 0;
  while (*got < sizeof front) {
    std::size_t n = 0;
    if (const int err =
            file.ReadAt(*got, front + *got, sizeof front - *got, &n)) {
      return err;
    }
    if (n == 0) break;
    *got += n;
  }
  return 0;
}

}  // namespace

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

std::string UserSayingsPath(std::string_view program_path,
                            const UserFolders& folders) {
  std::string base;
  if (folders.config_home.starts_with('/')) {
    base = folders.config_home;
  } else if (folders.home.starts_with('/')) {
    base = folders.home;
    while (base.ends_with('/')) base.pop_back();
    base += "/.config";
  } else {
    return {};
  }
  const std::string beside = SayingsPath(program_path, false);
  const std::size_t sep = beside.rfind('/');
  const std::string_view file =
      std::string_view(beside).substr(sep == std::string::npos ? 0 : sep + 1);
  const std::string_view name = file.substr(0, file.size() - 4);  // ".asc"
  if (name.empty()) return {};
  while (base.ends_with('/')) base.pop_back();
  std::string path = base;
  path += '/';
  path += name;
  path += '/';
  path += file;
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

int SayingsFile::Open(const std::string& user_path, bool (*missing)(int code)) {
  if (!user_path.empty()) {
    const int err = fs_.Open(user_path, &file_);
    if (!missing(err)) {
      path_ = user_path;
      return err;
    }
  }
  return Open();
}

ReadFailure SayingsFile::Pick(Random& random) {
  // The mark says in which units the line rules count.
  char front[2];
  std::size_t got = 0;
  if (const int err = ReadFront(*file_, front, &got)) {
    return {ReadFailure::Kind::kRead, err};
  }
  rules_.units = UnitsOfMark(front, got);
  const bool known = file_->Info(&counted_) == 0;
  buffer_ = std::make_unique<ReadBuffer>(BlockReader::kBlockSize);
  Checkpoints checkpoints;
  Tally tally;
  if (const int err = CountLines(*file_, known ? counted_.size : 0, plan_,
                                 rules_, *buffer_, &tally, &checkpoints)) {
    return {ReadFailure::Kind::kRead, err};
  }
  saying_count_ = tally.Lines(rules_);
  utf8_marked_ = tally.BeginsWithUtf8Mark();
  pick_index_ = Draw(random, saying_count_) + 1;
  from_ = known ? checkpoints.Before(pick_index_ - 1) : Checkpoint{};
  next_ = known ? checkpoints.After(pick_index_ - 1, counted_.size) : 0;
  known_ = known;
  return {};
}

ReadFailure SayingsFile::Reopen(std::unique_ptr<BlockReader>* reader,
                                std::uint64_t* longest) {
  file_.reset();
  if (const int err = fs_.Open(path_, &file_)) {
    return {ReadFailure::Kind::kReopen, err};
  }
  // A checkpoint holds in the file as it was counted: in one replaced or
  // rewritten since, it may point into the middle of a line.
  FileInfo reopened;
  const bool same =
      known_ && file_->Info(&reopened) == 0 && reopened == counted_;
  if (!same) from_ = Checkpoint{};
  // In the counted file the line ends before the next checkpoint past it.
  *longest = same ? next_ - from_.offset : 0;
  *reader =
      std::make_unique<BlockReader>(*file_, *buffer_, rules_, from_.offset);
  return {};
}

bool SayingsFile::LostLine(bool reached, const BlockReader& reader) const {
  // The file lost lines between the two reads: the drawn one is gone. An
  // empty file has no line to lose; its one saying is the empty one.
  if (!reached) return saying_count_ > 0;
  // The data ran out inside the line before the counted file's did: the
  // file was cut short under the read. One that grew is read as it is.
  return known_ && reader.ran_out_at() < counted_.size;
}

ReadFailure SayingsFile::PickAndRead(Random& random, std::string* saying,
                                     std::uint64_t most) {
  if (const ReadFailure failure = Pick(random)) return failure;
  std::unique_ptr<BlockReader> reader;
  std::uint64_t longest = 0;
  if (const ReadFailure failure = Reopen(&reader, &longest)) return failure;
  bool reached = true;
  const bool utf16 = Utf16();
  std::string units;
  // Whole units of a UTF-16 line, which becomes UTF-8 once it is read.
  const std::uint64_t most_read = utf16 ? most - most % UnitSize(rules_) : most;
  // A long line gets its room at once instead of growing into it.
  if (const int err = reader->ReadLine(pick_index_ - 1 - from_.ends,
                                       utf16 ? &units : saying, &reached,
                                       longest, most_read)) {
    return {ReadFailure::Kind::kRead, err};
  }
  if (utf16) {
    Utf16ToUtf8 text(rules_.units);
    saying->clear();
    text.Take(units, saying);
    // A line cut at `most` ends in no left-over byte of its own.
    if (units.size() < most_read) text.Finish(saying);
    std::string().swap(units);
    // Cut between two characters.
    if (saying->size() > most) {
      std::size_t cut = static_cast<std::size_t>(most);
      while (cut > 0 &&
             (static_cast<unsigned char>((*saying)[cut]) & 0xC0) == 0x80) {
        --cut;
      }
      saying->resize(cut);
    }
  }
  if (LostLine(reached, *reader)) return {ReadFailure::Kind::kChanged, 0};
  // The mark tells the encoding; it is not text. Taken from the file as it
  // is read, which may have been replaced since the count.
  if (pick_index_ == 1 && saying->starts_with(kUtf8Mark)) {
    saying->erase(0, kUtf8Mark.size());
  }
  return {};
}

ReadFailure SayingsFile::PickAndStream(Random& random,
                                       const BlockReader::PieceSink& take) {
  if (const ReadFailure failure = Pick(random)) return failure;
  std::unique_ptr<BlockReader> reader;
  std::uint64_t longest = 0;
  if (const ReadFailure failure = Reopen(&reader, &longest)) return failure;
  // The first line's mark may come in pieces of its own: its bytes are held
  // until they are known to be the mark (and dropped) or not.
  std::string held;
  bool deciding = pick_index_ == 1;
  const auto pass = [&](std::string_view piece) {
    if (deciding && held.empty() && piece.size() >= kUtf8Mark.size()) {
      deciding = false;
      if (piece.starts_with(kUtf8Mark)) piece.remove_prefix(kUtf8Mark.size());
    }
    while (deciding && !piece.empty()) {
      held += piece.front();
      piece.remove_prefix(1);
      if (!kUtf8Mark.starts_with(held)) {
        deciding = false;
        if (!take(held)) return false;
      } else if (held.size() == kUtf8Mark.size()) {
        deciding = false;
      }
    }
    return piece.empty() || take(piece);
  };
  // A UTF-16 line goes on as UTF-8, as it is read.
  std::optional<Utf16ToUtf8> text;
  if (Utf16()) text.emplace(rules_.units);
  std::string decoded;
  const auto decode = [&](std::string_view piece) {
    if (!text) return pass(piece);
    decoded.clear();
    text->Take(piece, &decoded);
    return decoded.empty() || pass(decoded);
  };
  // A long line is read ahead of its writer on threads of its own.
  ReadAhead ahead;
  if (longest > 0 && plan_.threads != nullptr) {
    ahead.to = from_.offset + longest;
    const unsigned cpus = longest > ahead.from_left ? plan_.threads() : 1;
    ahead.helpers = cpus > 1 ? std::min(cpus - 1, kMostReadAhead) : 0;
  }
  bool reached = true;
  const int err =
      reader->StreamLine(pick_index_ - 1 - from_.ends, decode, &reached, ahead);
  // What a failed read, or a file cut short, held back is no end of the
  // line.
  const bool lost = err == 0 && LostLine(reached, *reader);
  if (text && err == 0 && !lost) {
    decoded.clear();
    text->Finish(&decoded);
    if (!decoded.empty()) pass(decoded);
  }
  // A line shorter than the mark that began as it did is text all the same.
  if (deciding && !held.empty()) take(held);
  if (err != 0) return {ReadFailure::Kind::kRead, err};
  if (lost) return {ReadFailure::Kind::kChanged, 0};
  return {};
}

}  // namespace sayings
