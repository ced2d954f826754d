// The sayings file's line rules: a CR ends a line and takes an LF right after
// it along; a bare LF ends one too where the rules say so (LineEnds, in
// scan.h), and is a byte of the line elsewhere; any other byte, NUL included,
// belongs to the line; a Ctrl-Z ends the data; the last line needs no end.
// In a UTF-16 file the same holds for its 16-bit units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sayings/count.h"
#include "sayings/scan.h"

namespace platform {
class Threads;
}

namespace sayings {

/// What tells one version of a file from another: which file it is, its
/// size and the time of its last change.
struct FileInfo {
  std::uint64_t volume = 0;  // the device, or the volume's serial number
  std::uint64_t index = 0;   // the inode, or the file index
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the OS's own unit
  bool operator==(const FileInfo&) const = default;
};

/// Where the reader gets its bytes from: the OS's file (platform::File), or
/// a fake in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to cap bytes from `offset`; *got is 0 at or past the end.
  /// Safe to call from several threads at once. Returns 0 or an OS code.
  virtual int ReadAt(std::uint64_t offset, char* buf, std::size_t cap,
                     std::size_t* got) = 0;
  /// Tells this version of the file from others. Returns 0 or an OS code.
  virtual int Info(FileInfo* info) = 0;
  /// The same bytes for a thread of its own, where reads from several
  /// threads through this one would queue behind each other; null when this
  /// one serves them all as well.
  virtual std::unique_ptr<ByteSource> ForAnotherThread() { return nullptr; }
  /// A hint that n bytes of memory new to the process are about to be
  /// filled from the source (a long line): the OS may back them with large
  /// pages, which fill several times faster.
  virtual void WillFill(char* memory, std::size_t n) {
    (void)memory;
    (void)n;
  }
};

/// Opens files for the sayings source: the OS's (platform::Files), or fakes
/// in tests (a file that changes between the two reads, say).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens path for reading. Returns 0 or the OS's error code.
  virtual int Open(const std::string& path,
                   std::unique_ptr<ByteSource>* file) = 0;
};

/// The block that a reader reads into, its start aligned to a page: the OS
/// copies from its file cache into a destination that is not aligned to a
/// cache line at a fraction of the speed (a quarter, on some x86 machines).
/// Both passes over the file share one, so the second finds its pages mapped.
/// The memory is taken only as far as the reads ask for it: a small file
/// never needs the whole block.
class ReadBuffer {
 public:
  static constexpr std::size_t kAlignment = 4096;

  /// A buffer of up to `size` bytes.
  explicit ReadBuffer(std::size_t size) : size_(size) {}

  std::size_t size() const { return size_; }

  /// Room for n bytes, n at most size(). Where it has to grow, what it held
  /// is gone.
  char* Room(std::size_t n);

 private:
  std::unique_ptr<char[]> storage_;
  char* data_ = nullptr;
  std::size_t room_ = 0;
  std::size_t size_;
};

/// How the rest of a long streamed line is read on threads ahead of its
/// writer, so that the copies out of the file cache run beside the writes.
struct ReadAhead {
  /// Threads that read besides the writer's; 0: none.
  unsigned helpers = 0;
  /// Where the line ended at the latest in the file as it was counted (the
  /// next checkpoint past it); 0: not known, and nothing is read ahead. A
  /// line that goes on past it (the file changed) is read on as usual.
  std::uint64_t to = 0;
  /// Read ahead only where more than this is left up to `to`.
  std::uint64_t from_left = 4 << 20;
  /// The blocks the threads read, two for each thread, the writer's too.
  std::size_t block = 256 * 1024;
  /// Where the threads come from; null: the system's.
  platform::Threads* threads = nullptr;
};

/// Reads a source front to back in large blocks, from a given offset on,
/// under one system's line rules. The offset is the file's front or a place
/// that is not right after a CR.
class BlockReader {
 public:
  static constexpr std::size_t kBlockSize = 128 * 1024;
  /// The first kShortReadsUpTo bytes come in reads of kShortRead at most.
  static constexpr std::size_t kShortRead = 16 * 1024;
  static constexpr std::size_t kShortReadsUpTo = 64 * 1024;

  /// Reads into a buffer of its own of `block` bytes.
  BlockReader(ByteSource& source, LineEnds rules,
              std::size_t block = kBlockSize, std::uint64_t start = 0);
  /// Reads into `buffer`, which must outlive the reader.
  BlockReader(ByteSource& source, ReadBuffer& buffer, LineEnds rules,
              std::uint64_t start = 0);

  /// Counts the lines up to the end of the data, offering *checkpoints (if
  /// given) one after each block. Returns 0 or the source's error code.
  int CountLines(std::uint64_t* count, Checkpoints* checkpoints = nullptr);

  /// Counts the stretch up to offset `end` (or the end of the data) into
  /// *tally, with line ends counted from where the reader starts, as if the
  /// file began there. Under rules with bare LFs offers no checkpoint right
  /// after a CR. Returns 0 or the source's error code.
  int Count(std::uint64_t end, Tally* tally, Checkpoints* checkpoints);

  /// Skips `index` lines from the current position and reads the next one
  /// into *line, without its line end, which is consumed as well; calls in a
  /// row thus walk the lines. Sets *reached to false, with *line empty, when
  /// that line does not exist (the data ends before it). `longest`, when not
  /// 0, is the most bytes the line can have: a line longer than its first
  /// block then gets that room at once, where it would otherwise grow into
  /// it (copying itself as it does). Of a line longer than `most` bytes
  /// only its first `most` are read, and the reader stops there. Returns 0
  /// or the source's error code; throws std::bad_alloc when the line does
  /// not fit in memory.
  int ReadLine(std::uint64_t index, std::string* line, bool* reached,
               std::uint64_t longest = 0, std::uint64_t most = UINT64_MAX);

  /// Takes the pieces of a streamed line, in order; returns false when it
  /// wants no more.
  using PieceSink = std::function<bool(std::string_view piece)>;

  /// As ReadLine, but hands the line to `take` piece by piece as its blocks
  /// come in, so that no more than a few blocks of it are ever held,
  /// whatever its length; no piece is empty. Stops, returning 0, where
  /// `take` returns false. Returns 0 or the source's error code; what was
  /// handed on before a failure stays handed on. A long line is read ahead
  /// as `ahead` says; the reader is then done once the line is.
  int StreamLine(std::uint64_t index, const PieceSink& take, bool* reached,
                 const ReadAhead& ahead = {});

  /// Where the source's data ran out in the middle of the line that the last
  /// ReadLine or StreamLine read (no line end, no Ctrl-Z came first), or
  /// UINT64_MAX where the line ended otherwise or was not read to its end.
  std::uint64_t ran_out_at() const { return ran_out_at_; }

 private:
  // Makes sure pos_ < end_ unless the source is exhausted; returns an error.
  int Fill();
  bool AtEndOfData() const { return pos_ == end_ && done_; }
  // Reads on after a read of *got bytes of the ask that ends inside a unit.
  int WholeUnits(std::size_t ask, std::size_t* got);
  // Consumes an LF at the current position, the rest of a CR LF.
  int SkipLf();
  // Skips index lines; *reached tells whether a line begins there.
  int SkipTo(std::uint64_t index, bool* reached);
  // Streams on from offset_ up to ahead.to on threads; *stopped tells
  // whether the line ended there (else the reader goes on from ahead.to).
  int StreamAhead(const PieceSink& take, const ReadAhead& ahead, bool* stopped);

  ByteSource& source_;
  const LineEnds rules_;
  std::unique_ptr<ReadBuffer> own_;
  ReadBuffer& buffer_;
  char* buf_ = nullptr;  // where the last read went
  std::size_t cap_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t start_;
  std::uint64_t offset_;              // where the next read begins
  std::uint64_t limit_ = UINT64_MAX;  // no read goes past it
  bool done_ = false;  // the source or the stretch is exhausted, or a Ctrl-Z
                       // was seen
  bool after_cr_ = false;  // the byte before pos_, while lines are skipped
  std::uint64_t ran_out_at_ = UINT64_MAX;
};

}  // namespace sayings
