/*
 * Counts each stretch of a source on its own thread, into a buffer, tally and checkpoints that no
 * other stretch touches, then joins the results in file order.
 */
#include "sayings/parallel_count.h"

#include <memory>

#include "platform/platform.h"

namespace sayings {
namespace {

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

std::vector<std::uint64_t> SplitEvenly(std::uint64_t size, std::size_t parts) {
  std::vector<std::uint64_t> starts;
  if (parts == 0) parts = 1;
  // Dividing first keeps the product from overflowing and leaves the remainder to the last
  // stretch: 10 bytes in 3 parts start at 0, 3 and 6.
  for (std::size_t i = 0; i < parts; ++i) starts.push_back(size / parts * i);
  return starts;
}

int CountInParallel(ByteSource& source,
                    const std::vector<std::uint64_t>& starts, std::size_t block,
                    Tally* tally, Checkpoints* checkpoints) {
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
    BlockReader reader(source, s.buffer, s.begin);
    s.error = reader.Count(s.end, &s.tally, &s.checkpoints);
  });
  *tally = Tally{};
  for (const auto& s : stretches) {
    // Looked at in file order, so a failure past a Ctrl-Z does not count: the loop has already
    // stopped at the stretch that holds it.
    if (s->error != 0) return s->error;
    // Must come before the tally grows, while it still covers just the earlier stretches.
    checkpoints->Append(s->checkpoints, tally->crs);
    tally->Append(s->tally);
    if (s->tally.ended) break;
  }
  return 0;
}

}  // namespace sayings
