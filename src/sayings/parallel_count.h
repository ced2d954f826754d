// Counting a large sayings file on several threads at once, each thread over
// a stretch of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sayings/count.h"
#include "sayings/reader.h"

namespace sayings {

/// The starts of `parts` stretches of nearly equal length over `size`
/// bytes, the first at 0.
std::vector<std::uint64_t> SplitEvenly(std::uint64_t size, std::size_t parts);

/// Counts what one BlockReader::Count over the whole source would, in
/// stretches that begin at `starts` (rising, the first at 0), each on a
/// thread of its own with a block of `block` bytes; the last stretch runs to
/// the end of the file. Each stretch keeps its share of the capacity of
/// *checkpoints. The data ends at the first Ctrl-Z, whichever stretch holds
/// it. Returns 0 or the error of the first stretch that failed before the
/// end of the data.
int CountInParallel(ByteSource& source,
                    const std::vector<std::uint64_t>& starts, std::size_t block,
                    Tally* tally, Checkpoints* checkpoints);

}  // namespace sayings
