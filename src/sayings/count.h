// Counting the sayings file's lines: on the calling thread, or on several
// threads at once for a large file, each over a stretch of its own. On its
// way the count keeps checkpoints that let the read of the drawn line start
// near it instead of at the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sayings/scan.h"

namespace sayings {

class ByteSource;
class ReadBuffer;

/// The count over one stretch of the file.
struct Tally {
  static constexpr std::size_t kHead = 3;  // as long as a UTF-8 mark

  /// What `last` holds for a byte left over at the end of UTF-16 data.
  static constexpr int kLeftOverByte = 0x10000;

  std::uint64_t ends = 0;  // line ends in the stretch's data
  int last = -1;           // its last two units of data, -1 where none
  int before_last = -1;
  bool ended = false;  // a Ctrl-Z ends the data in the stretch
  // Its first bytes of data: whether the file begins with a byte-order mark,
  // and whether an LF that begins the stretch ends a CR LF.
  char head[kHead] = {};
  std::size_t head_size = 0;

  /// Takes in n bytes of data holding ends_in_p line ends, in the units
  /// that rules say.
  void Take(const char* p, std::size_t n, std::uint64_t ends_in_p,
            LineEnds rules = {});
  /// Takes in the tally of the stretch right after this one, counted under
  /// rules as if it began a file; returns how many of its line ends that
  /// took away (1 for an LF that begins it after a CR that ends this one).
  std::uint64_t Append(const Tally& next, LineEnds rules);
  /// The lines: one per line end, and a last one without a line end where
  /// bytes follow the last line end.
  std::uint64_t Lines(LineEnds rules) const;
  /// True when the data begins with a UTF-8 byte-order mark.
  bool BeginsWithUtf8Mark() const;
};

/// The units a file's front announces with its byte-order mark: UTF-16 LE
/// (FF FE) or BE (FE FF), else bytes. p holds the first n bytes.
Units UnitsOfMark(const char* p, std::size_t n);

/// A place in the file and the line ends before it.
struct Checkpoint {
  std::uint64_t offset = 0;
  std::uint64_t ends = 0;
};

/// Checkpoints at least a stride apart, in a table of fixed capacity: when
/// it is full, every other one goes and the stride doubles, so the memory
/// stays the same whatever the file's size.
class Checkpoints {
 public:
  static constexpr std::size_t kCapacity = 4096;
  static constexpr std::uint64_t kFirstStride = 128 * 1024;

  /// The first checkpoint is kept at `first` or later. A capacity below 2
  /// counts as 2.
  explicit Checkpoints(std::size_t capacity = kCapacity,
                       std::uint64_t stride = kFirstStride,
                       std::uint64_t first = kFirstStride);

  /// Offers a checkpoint; offsets must rise from call to call.
  void Add(std::uint64_t offset, std::uint64_t ends);
  /// Takes in the checkpoints of a later stretch, whose line ends were
  /// counted from its own start, after ends_before line ends.
  void Append(const Checkpoints& later, std::uint64_t ends_before);

  /// Where to start reading line `line` (0-based): the last checkpoint with
  /// fewer than `line` line ends before it, or the front of the file. From
  /// there, skipping line − ends lines reaches it, even from the middle of a
  /// line. Under rules with bare LFs no checkpoint lies right after a CR,
  /// where the LF of a CR LF may follow.
  Checkpoint Before(std::uint64_t line) const;

  /// Where line `line` (0-based) has ended at the latest: the first
  /// checkpoint with more than `line` line ends before it, or `size`, the end
  /// of the counted file, where there is none.
  std::uint64_t After(std::uint64_t line, std::uint64_t size) const;

  std::size_t capacity() const { return capacity_; }
  const std::vector<Checkpoint>& entries() const { return entries_; }

 private:
  std::vector<Checkpoint> entries_;  // memory only once the first is kept
  std::size_t capacity_;
  std::uint64_t stride_;
  std::uint64_t next_;
};

/// When the count takes threads, and how many.
struct CountPlan {
  /// Smaller files, and anything but a file of known size, are counted on
  /// the calling thread alone.
  std::uint64_t parallel_from = 64 << 20;
  /// No thread gets a stretch shorter than this.
  std::uint64_t min_stretch = 8 << 20;
  /// How many threads the count may take, asked only for a large file;
  /// null: one. At most 32 are taken, since each costs a block of memory and
  /// past a dozen or so they gain little.
  unsigned (*threads)() = nullptr;
};

/// Counts the lines of source, `size` bytes long (0: not known), under
/// rules into *tally, keeping *checkpoints; a large file on several threads
/// as `plan` says, else with one BlockReader over `buffer`. Returns 0 or the
/// error of the first read that failed before the end of the data.
int CountLines(ByteSource& source, std::uint64_t size, const CountPlan& plan,
               LineEnds rules, ReadBuffer& buffer, Tally* tally,
               Checkpoints* checkpoints);

/// The starts of `parts` stretches of nearly equal length over `size`
/// bytes, the first at 0.
std::vector<std::uint64_t> SplitEvenly(std::uint64_t size, std::size_t parts);

/// Counts what one BlockReader::Count over the whole source would, in
/// stretches that begin at `starts` (rising, the first at 0), each on a
/// thread of its own with a block of `block` bytes; the last stretch runs to
/// the end of the file. Each stretch keeps its share of the capacity of
/// *checkpoints. The data ends at the first Ctrl-Z, whichever stretch holds
/// it. Returns 0 or the error of the first stretch that failed before the
/// end of the data; throws what a stretch threw, once every stretch is done.
int CountInParallel(ByteSource& source,
                    const std::vector<std::uint64_t>& starts, std::size_t block,
                    LineEnds rules, Tally* tally, Checkpoints* checkpoints);

}  // namespace sayings
