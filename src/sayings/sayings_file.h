// Opening the sayings file, picking one line at random and reading it. The
// file is read twice, to count and then up to the chosen line, and is never
// held in memory.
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

class SayingsFile {
 public:
  SayingsFile(FileSystem& fs, std::string path);

  const std::string& path() const { return path_; }

  /// The first open. Returns 0 or the OS's error code.
  int Open();

  /// Counts the lines, draws one with `random` and reads it into *saying
  /// (the file is reopened for that and stays open).
  ReadFailure PickAndRead(Random& random, std::string* saying);

  /// Lines found by the count, and the 1-based line that was drawn.
  std::uint64_t SayingCount() const { return saying_count_; }
  std::uint64_t PickIndex() const { return pick_index_; }

  void Close() { file_.reset(); }

 private:
  FileSystem& fs_;
  std::string path_;
  std::unique_ptr<ByteSource> file_;
  std::uint64_t saying_count_ = 0;
  std::uint64_t pick_index_ = 0;
};

}  // namespace sayings
