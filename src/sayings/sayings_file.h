// Opening the sayings file, picking one line at random and reading it. The
// file is counted once, on several threads where it is large, and is never
// held in memory; the read of the drawn line starts at the last checkpoint
// the count kept before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "sayings/draw.h"
#include "sayings/reader.h"

namespace sayings {

/// Opens files for the sayings source; the real one uses the OS, tests
/// give fakes (a file that changes between the two reads, say).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens path for reading. Returns 0 or the OS's error code.
  virtual int Open(const std::string& path,
                   std::unique_ptr<ByteSource>* file) = 0;
};

/// The FileSystem of the running OS.
FileSystem& OsFileSystem();

/// What went wrong after the first open, for the driver to report.
struct ReadFailure {
  enum class Kind { kNone, kReopen, kRead, kChanged };
  Kind kind = Kind::kNone;
  int code = 0;  // the OS's code for kReopen and kRead
  explicit operator bool() const { return kind != Kind::kNone; }
};

/// When the count takes threads, and how many.
struct CountPlan {
  /// Smaller files, and anything but a file of known size, are counted on
  /// the calling thread alone.
  std::uint64_t parallel_from = 64 << 20;
  /// No thread gets a stretch shorter than this.
  std::uint64_t min_stretch = 8 << 20;
  /// At most this many threads; 0: as many as the process may use, up to
  /// 32, since each costs a block of memory and past a dozen or so they
  /// gain little.
  unsigned threads = 0;
};

class SayingsFile {
 public:
  SayingsFile(FileSystem& fs, std::string path, CountPlan plan = {});

  const std::string& path() const { return path_; }

  /// The first open. Returns 0 or the OS's error code.
  int Open();

  /// Counts the lines, draws one with `random` and reads it into *saying
  /// (the file is reopened for that and stays open). Where the reopened
  /// file is not the counted one as it was (another file, size or time of
  /// change), the read starts at the front.
  ReadFailure PickAndRead(Random& random, std::string* saying);

  /// Lines found by the count, and the 1-based line that was drawn.
  std::uint64_t SayingCount() const { return saying_count_; }
  std::uint64_t PickIndex() const { return pick_index_; }

  void Close() { file_.reset(); }

 private:
  // Counts the open file of `size` bytes (0: not known).
  int Count(std::uint64_t size, ReadBuffer& buffer, Checkpoints* checkpoints);

  FileSystem& fs_;
  std::string path_;
  CountPlan plan_;
  std::unique_ptr<ByteSource> file_;
  std::uint64_t saying_count_ = 0;
  std::uint64_t pick_index_ = 0;
};

}  // namespace sayings
