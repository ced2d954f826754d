/*
 * Counts a source's lines and keeps places from which a later read can start close to a wanted
 * line. CountLines runs one BlockReader to the end, or cuts a large file into stretches for
 * CountInParallel, where each stretch fills a Tally and a Checkpoints of its own. The stretches
 * are then joined in file order on the calling thread, because only there does it show whether a
 * CR LF was cut in two or an earlier Ctrl-Z ended the data.
 */
#include "sayings/count.h"

#include <algorithm>
#include <memory>

#include "platform/thread.h"
#include "sayings/reader.h"
#include "sayings/scan.h"

namespace sayings {

void Tally::Take(const char* p, std::size_t n, std::uint64_t ends_in_p,
                 LineEnds rules) {
  ends += ends_in_p;
  for (std::size_t i = 0; head_size < kHead && i < n; ++i) {
    head[head_size++] = p[i];
  }
  const std::size_t unit = UnitSize(rules);
  // A byte left over at the end of UTF-16 data is text, like any unit that
  // ends no line.
  const bool odd = n % unit != 0;
  const std::size_t units = n / unit;
  // Only the last two units are needed later. A chunk of one unit shifts the older last into
  // before_last, so a CR LF split over two calls still reads as CR, then LF.
  for (std::size_t k = units - std::min<std::size_t>(units, 2); k < units;
       ++k) {
    before_last = last;
    last = static_cast<int>(UnitAt(p + k * unit, rules));
  }
  if (odd) {
    before_last = last;
    last = kLeftOverByte;
  }
}

std::uint64_t Tally::Append(const Tally& next, LineEnds rules) {
  // The next stretch took its first LF for a line end of its own.
  const std::uint64_t split =
      rules.bare_lf && last == kCr &&
              UnitIn(next.head, next.head_size, rules) == kLf
          ? 1
          : 0;
  // Under bare LFs, "AB\r" and "\nCD" hold one end each, but the pair is one CR LF: 1 + 1 - 1 = 1.
  ends += next.ends - split;
  for (std::size_t i = 0; head_size < kHead && i < next.head_size; ++i) {
    head[head_size++] = next.head[i];
  }
  // A stretch without data leaves the last units as they are. One with a single unit takes
  // before_last from here, so "AB\r" joined with "\n" ends in CR, LF.
  if (next.last != -1) {
    before_last = next.before_last != -1 ? next.before_last : last;
    last = next.last;
  }
  ended = next.ended;
  return split;
}

// A lone LF is text under CR rules and an end under bare LFs, so "A\n" is 1 line either way: once
// as an open line, once as an end. "A\r\nB" has one end and an open line, so 2.
std::uint64_t Tally::Lines(LineEnds rules) const {
  const bool ended_by_cr = last == kCr || (last == kLf && before_last == kCr);
  const bool open_last_line =
      last != -1 && !ended_by_cr && !(rules.bare_lf && last == kLf);
  return ends + (open_last_line ? 1 : 0);
}

Units UnitsOfMark(const char* p, std::size_t n) {
  if (n >= 2 && p[0] == '\xff' && p[1] == '\xfe') return Units::kUtf16Le;
  if (n >= 2 && p[0] == '\xfe' && p[1] == '\xff') return Units::kUtf16Be;
  return Units::kBytes;
}

bool Tally::BeginsWithUtf8Mark() const {
  return head_size == kHead && head[0] == '\xef' && head[1] == '\xbb' &&
         head[2] == '\xbf';
}

// Thinning a table of one entry would leave none, and Add reads the back right after; a stride of
// 0 would stay 0 when doubled.
Checkpoints::Checkpoints(std::size_t capacity, std::uint64_t stride,
                         std::uint64_t first)
    : capacity_(std::max<std::size_t>(capacity, 2)),
      stride_(std::max<std::uint64_t>(stride, 1)),
      next_(first) {}

void Checkpoints::Add(std::uint64_t offset, std::uint64_t ends) {
  if (offset < next_) return;
  // Keeps the second, the fourth and so on. At capacity 4 and stride 4, offsets 4, 8, 12, 16
  // become 8, 16 with stride 8, so the offer of 20 that set this off is itself dropped and 24 is
  // next.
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
  entries_.push_back({offset, ends});
  next_ = offset + stride_;
}

// Nothing is thinned here: once the table is full, the remaining entries are dropped. stride_ and
// next_ stay as they were.
void Checkpoints::Append(const Checkpoints& later, std::uint64_t ends_before) {
  for (const Checkpoint& c : later.entries_) {
    if (entries_.size() == capacity_) return;
    if (entries_.empty()) entries_.reserve(capacity_);
    entries_.push_back({c.offset, c.ends + ends_before});
  }
}

Checkpoint Checkpoints::Before(std::uint64_t line) const {
  const auto after = std::partition_point(
      entries_.begin(), entries_.end(),
      [line](const Checkpoint& c) { return c.ends < line; });
  return after == entries_.begin() ? Checkpoint{} : *(after - 1);
}

std::uint64_t Checkpoints::After(std::uint64_t line, std::uint64_t size) const {
  const auto past = std::partition_point(
      entries_.begin(), entries_.end(),
      [line](const Checkpoint& c) { return c.ends <= line; });
  return past == entries_.end() ? size : past->offset;
}

namespace {

// Each thread's block. Smaller than the one reader's: with many threads the
// blocks add up, and the count is no slower for it.
constexpr std::size_t kStretchBlock = 64 * 1024;

struct Stretch {
  Stretch(std::uint64_t b, std::uint64_t e, std::size_t block,
          std::size_t share)
      : begin(b), end(e), buffer(block), checkpoints(share, block, b) {}
  std::uint64_t begin;
  std::uint64_t end;
  ReadBuffer buffer;
  Tally tally;
  Checkpoints checkpoints;
  int error = 0;
};

}  // namespace

// Divides before multiplying, so the product stays within size; the last stretch gets the
// remainder. 10 bytes in 3 parts start at 0, 3 and 6.
std::vector<std::uint64_t> SplitEvenly(std::uint64_t size, std::size_t parts) {
  std::vector<std::uint64_t> starts;
  if (parts == 0) parts = 1;
  for (std::size_t i = 0; i < parts; ++i) starts.push_back(size / parts * i);
  return starts;
}

int CountInParallel(ByteSource& source,
                    const std::vector<std::uint64_t>& starts, std::size_t block,
                    LineEnds rules, Tally* tally, Checkpoints* checkpoints) {
  const std::size_t n = starts.size();
  const std::size_t share = checkpoints->capacity() / (n == 0 ? 1 : n);
  std::vector<std::unique_ptr<Stretch>> stretches;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t end = i + 1 < n ? starts[i + 1] : UINT64_MAX;
    stretches.push_back(
        std::make_unique<Stretch>(starts[i], end, block, share));
    // Taken here, so that no thread asks the allocator for memory of its own.
    stretches.back()->buffer.Room(block);
  }
  platform::RunConcurrently(n, [&](std::size_t i) {
    Stretch& s = *stretches[i];
    // The calling thread reads through the source itself.
    const std::unique_ptr<ByteSource> own =
        i == 0 ? nullptr : source.ForAnotherThread();
    BlockReader reader(own ? *own : source, s.buffer, rules, s.begin);
    s.error = reader.Count(s.end, &s.tally, &s.checkpoints);
  });
  *tally = Tally{};
  // Errors are looked at in file order and the loop stops at a Ctrl-Z, so a failed read beyond the
  // end of the data is not reported.
  for (const auto& s : stretches) {
    if (s->error != 0) return s->error;
    const std::uint64_t before = tally->ends;
    const std::uint64_t split = tally->Append(s->tally, rules);
    // The later checkpoints also counted the LF that Append took away, hence before - split.
    checkpoints->Append(s->checkpoints, before - split);
    if (s->tally.ended) break;
  }
  return 0;
}

int CountLines(ByteSource& source, std::uint64_t size, const CountPlan& plan,
               LineEnds rules, ReadBuffer& buffer, Tally* tally,
               Checkpoints* checkpoints) {
  std::uint64_t parts = 1;
  if (size >= plan.parallel_from && plan.threads != nullptr) {
    // With the default plan, 100 MiB gives at most 100 / 8 = 12 stretches, even if threads() says
    // 16.
    parts = std::min<std::uint64_t>(std::min(plan.threads(), 32u),
                                    size / plan.min_stretch);
  }
  *tally = Tally{};
  if (parts <= 1) {
    return BlockReader(source, buffer, rules)
        .Count(UINT64_MAX, tally, checkpoints);
  }
  std::vector<std::uint64_t> starts =
      SplitEvenly(size, static_cast<std::size_t>(parts));
  // A stretch begins on a whole unit.
  for (std::uint64_t& start : starts) start -= start % UnitSize(rules);
  return CountInParallel(source, starts, kStretchBlock, rules, tally,
                         checkpoints);
}

}  // namespace sayings
