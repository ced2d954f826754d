// The sayings file: finding it beside the program, opening it, picking one
// line at random and reading it. The file is counted once (count.h) and is
// never held in memory; the read of the drawn line starts at the last
// checkpoint the count kept before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sayings/count.h"
#include "sayings/reader.h"

namespace sayings {

/// The sayings file that belongs to the program at program_path: the file
/// name's extension (from its last dot) replaced by ".asc", or ".asc"
/// appended to a name without one. Directory names are never touched.
/// Windows paths separate with '\\' or '/', POSIX ones with '/'.
std::string SayingsPath(std::string_view program_path, bool windows_paths);

/// Where the system keeps a user's own settings, as the environment names
/// them: $XDG_CONFIG_HOME and $HOME on POSIX, each empty when unset. Empty
/// on Windows, where the sayings beside the program are the user's already.
struct UserFolders {
  std::string config_home;
  std::string home;
};

/// The user's own sayings file for the program at program_path (POSIX):
/// <config>/<name>/<name>.asc, <name> the program's file name without its
/// extension (as SayingsPath takes it off), so that a renamed program keeps
/// a set of its own; <config> is config_home where that is an absolute path,
/// else <home>/.config where home is one. Empty where neither is: a
/// relative folder would depend on where the program was started.
std::string UserSayingsPath(std::string_view program_path,
                            const UserFolders& folders);

/// A small, fast pseudo-random generator (SplitMix64); any seed is fine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();

 private:
  std::uint64_t state_;
};

/// A number from 0 to n - 1, each with equal chance; 0 when n is 0.
std::uint64_t Draw(Random& random, std::uint64_t n);

/// What went wrong after the first open, for the driver to report.
struct ReadFailure {
  enum class Kind { kNone, kReopen, kRead, kChanged };
  Kind kind = Kind::kNone;
  int code = 0;  // the OS's code for kReopen and kRead
  explicit operator bool() const { return kind != Kind::kNone; }
};

/// The UTF-8 byte-order mark, which some editors put at a file's front.
inline constexpr std::string_view kUtf8Mark = "\xef\xbb\xbf";

class SayingsFile {
 public:
  /// The file at path, read under `rules` (the system's by default), in the
  /// units its mark gives.
  SayingsFile(FileSystem& fs, std::string path, CountPlan plan = {},
              LineEnds rules = kSystemLineEnds);

  const std::string& path() const { return path_; }

  /// The first open. Returns 0 or the OS's error code.
  int Open();

  /// The first open, of the user's own file where there is one: user_path
  /// unless it is empty or the OS finds nothing by that name (`missing` says
  /// which codes mean that), else path(). One that is there but does not
  /// open is the run's failure, never passed over for the other. path() is
  /// afterwards the file that was opened, or whose code is returned.
  int Open(const std::string& user_path, bool (*missing)(int code));

  /// Counts the lines, draws one with `random` and reads it into *saying
  /// (the file is reopened for that and stays open), at most `most` bytes of
  /// it. Where the reopened file is not the counted one as it was (another
  /// file, size or time of change), the read starts at the front. A UTF-8
  /// byte-order mark at the file's front is no part of the first saying. A
  /// UTF-16 file's saying comes as UTF-8: a lone surrogate, and a byte left
  /// over at the end of the file, as U+FFFD; its mark is no part of it.
  /// A file found shorter than it was counted (the drawn line gone, or cut
  /// before its end) is a kChanged failure.
  ReadFailure PickAndRead(Random& random, std::string* saying,
                          std::uint64_t most = UINT64_MAX);

  /// As PickAndRead, but hands the drawn line to `take` in pieces as it is
  /// read (BlockReader::StreamLine), so that memory stays the same whatever
  /// its length; the first line's mark is dropped as there. Where a read
  /// fails midway, or the file is cut short under it, what was handed on
  /// stays handed on.
  ReadFailure PickAndStream(Random& random, const BlockReader::PieceSink& take);

  /// Lines found by the count, and the 1-based line that was drawn.
  std::uint64_t SayingCount() const { return saying_count_; }
  std::uint64_t PickIndex() const { return pick_index_; }
  /// True when the counted file began with a UTF-8 byte-order mark.
  bool Utf8Marked() const { return utf8_marked_; }
  /// True when the file began with a UTF-16 mark (LE or BE): its line rules
  /// count in 16-bit units, and the saying comes as UTF-8.
  bool Utf16() const { return rules_.units != Units::kBytes; }

  void Close() { file_.reset(); }

 private:
  // Counts the lines and draws one.
  ReadFailure Pick(Random& random);
  // Opens the file anew for the read of the drawn line, in a reader from
  // the last checkpoint before it that still holds; *longest is the most
  // bytes the line can have, or 0 where that is not known.
  ReadFailure Reopen(std::unique_ptr<BlockReader>* reader,
                     std::uint64_t* longest);

  // True where the read shows the file shorter than it was counted: the
  // drawn line gone, or its data ending before the counted file's did.
  bool LostLine(bool reached, const BlockReader& reader) const;

  FileSystem& fs_;
  std::string path_;
  CountPlan plan_;
  LineEnds rules_;
  std::unique_ptr<ByteSource> file_;
  // Both passes share one buffer, so the second finds its pages mapped.
  std::unique_ptr<ReadBuffer> buffer_;
  FileInfo counted_;
  bool known_ = false;      // counted_ was told
  Checkpoint from_;         // where the read of the drawn line starts
  std::uint64_t next_ = 0;  // the checkpoint past the drawn line
  std::uint64_t saying_count_ = 0;
  std::uint64_t pick_index_ = 0;
  bool utf8_marked_ = false;
};

}  // namespace sayings
