#include "sayings/count.h"

#include <algorithm>

#include "sayings/scan.h"

namespace sayings {

void Tally::Take(const char* p, std::size_t n, std::uint64_t crs_in_p) {
  crs += crs_in_p;
  if (n >= 2) {
    before_last = static_cast<unsigned char>(p[n - 2]);
    last = static_cast<unsigned char>(p[n - 1]);
  } else if (n == 1) {
    before_last = last;
    last = static_cast<unsigned char>(p[0]);
  }
}

void Tally::Append(const Tally& next) {
  crs += next.crs;
  if (next.last != -1) {
    before_last = next.before_last != -1 ? next.before_last : last;
    last = next.last;
  }
  ended = next.ended;
}

std::uint64_t Tally::Lines() const {
  const bool open_last_line =
      last != -1 && last != kCr && !(last == kLf && before_last == kCr);
  return crs + (open_last_line ? 1 : 0);
}

Checkpoints::Checkpoints(std::size_t capacity, std::uint64_t stride,
                         std::uint64_t first)
    : capacity_(std::max<std::size_t>(capacity, 2)),
      stride_(std::max<std::uint64_t>(stride, 1)),
      next_(first) {}

void Checkpoints::Add(std::uint64_t offset, std::uint64_t crs) {
  if (offset < next_) return;
  if (entries_.size() == capacity_) {
    std::size_t kept = 0;
    for (std::size_t i = 1; i < entries_.size(); i += 2) {
      entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
    stride_ *= 2;
    next_ = entries_.back().offset + stride_;
    if (offset < next_) return;
  }
  if (entries_.empty()) entries_.reserve(capacity_);
  entries_.push_back({offset, crs});
  next_ = offset + stride_;
}

void Checkpoints::Append(const Checkpoints& later, std::uint64_t crs_before) {
  for (const Checkpoint& c : later.entries_) {
    if (entries_.size() == capacity_) return;
    if (entries_.empty()) entries_.reserve(capacity_);
    entries_.push_back({c.offset, c.crs + crs_before});
  }
}

Checkpoint Checkpoints::Before(std::uint64_t line) const {
  const auto after = std::partition_point(
      entries_.begin(), entries_.end(),
      [line](const Checkpoint& c) { return c.crs < line; });
  return after == entries_.begin() ? Checkpoint{} : *(after - 1);
}

}  // namespace sayings
