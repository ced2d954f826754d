// What counting the sayings file finds on its way: the line ends so far, and
// checkpoints that let the read of the drawn line start near it instead of
// at the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sayings {

/// The count over one stretch of the file.
struct Tally {
  std::uint64_t crs = 0;  // CR bytes in the stretch's data
  int last = -1;          // its last two bytes of data, -1 where none
  int before_last = -1;
  bool ended = false;  // a Ctrl-Z ends the data in the stretch

  /// Takes in n bytes of data holding crs CRs.
  void Take(const char* p, std::size_t n, std::uint64_t crs_in_p);
  /// Takes in the tally of the stretch right after this one.
  void Append(const Tally& next);
  /// The lines: one per CR, and a last one without a line end where bytes
  /// follow the last line end.
  std::uint64_t Lines() const;
};

/// A place in the file and the CR bytes before it.
struct Checkpoint {
  std::uint64_t offset = 0;
  std::uint64_t crs = 0;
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
  void Add(std::uint64_t offset, std::uint64_t crs);
  /// Takes in the checkpoints of a later stretch, whose CRs were counted
  /// from its own start, after crs_before CRs.
  void Append(const Checkpoints& later, std::uint64_t crs_before);

  /// Where to start reading line `line` (0-based): the last checkpoint with
  /// fewer than `line` CRs before it, or the front of the file. From there,
  /// skipping line − crs lines reaches it, even from the middle of a line or
  /// between a CR and its LF.
  Checkpoint Before(std::uint64_t line) const;

  std::size_t capacity() const { return capacity_; }
  const std::vector<Checkpoint>& entries() const { return entries_; }

 private:
  std::vector<Checkpoint> entries_;  // memory only once the first is kept
  std::size_t capacity_;
  std::uint64_t stride_;
  std::uint64_t next_;
};

}  // namespace sayings
