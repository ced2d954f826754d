// The sayings reader against the line rules, unit by unit (bytes, or UTF-16
// in either order): for any bytes,
// any block size and any pieces the source hands out (with a read error
// after any byte), the count and every line agree with the model, or the
// reader reports the error; it never returns a wrong answer. The same holds
// for a count in stretches that start anywhere, and for every line read from
// the checkpoint a count kept for it.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sayings/count.h"
#include "sayings/fake_source.h"
#include "sayings/reader.h"

namespace {

constexpr int kReadError = 5;

// The rules alone: a CR ends a line and takes an LF right after it along,
// a bare LF ends one where the rules say so, a Ctrl-Z ends the data, every
// other unit belongs to its line (in UTF-16, a byte left over at the end
// too), and the last line needs no end.
std::vector<std::string> ModelLines(const std::string& bytes,
                                    sayings::LineEnds rules) {
  const std::size_t size = rules.units == sayings::Units::kBytes ? 1 : 2;
  const auto unit_at = [&](std::size_t i) -> int {
    if (i + size > bytes.size()) return -1;  // left over
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (size == 1) return b0;
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return rules.units == sayings::Units::kUtf16Le ? b0 | b1 << 8
                                                   : b0 << 8 | b1;
  };
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // units were seen since the last line end
  for (std::size_t i = 0; i < bytes.size(); i += size) {
    const int u = unit_at(i);
    if (u == 0x1a) break;
    if (u == '\r' || (rules.bare_lf && u == '\n')) {
      lines.push_back(line);
      line.clear();
      open = false;
      if (u == '\r' && unit_at(i + size) == '\n') i += size;
    } else {
      line.append(bytes, i, size);
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider in(data, size);
  const sayings::LineEnds rules{
      .bare_lf = in.ConsumeBool(),
      .units =
          in.PickValueInArray({sayings::Units::kBytes, sayings::Units::kUtf16Le,
                               sayings::Units::kUtf16Be})};
  const std::size_t block =
      in.ConsumeBool() ? sayings::BlockReader::kBlockSize
                       : in.ConsumeIntegralInRange<std::size_t>(1, 300);
  const std::size_t chunk = in.ConsumeIntegralInRange<std::size_t>(0, 300);
  const bool failing = in.ConsumeIntegralInRange<int>(0, 3) == 0;
  const std::size_t fail_byte = in.ConsumeIntegral<std::uint16_t>();
  std::vector<std::uint64_t> skips(in.ConsumeIntegralInRange<int>(0, 4));
  for (auto& s : skips) s = in.ConsumeIntegralInRange<std::uint64_t>(0, 40);
  const std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(2, 9);
  const std::uint64_t stride = in.ConsumeIntegralInRange<std::uint64_t>(1, 64);
  std::vector<std::uint64_t> starts(in.ConsumeIntegralInRange<int>(1, 6), 0);
  for (std::size_t i = 1; i < starts.size(); ++i) {
    starts[i] = in.ConsumeIntegral<std::uint16_t>();
  }
  const std::string bytes = in.ConsumeRemainingBytesAsString();

  const std::vector<std::string> lines = ModelLines(bytes, rules);
  const std::size_t fail_at = fail_byte % (bytes.size() + 1);
  const auto source = [&] {
    return sayings::StringSource(bytes, chunk == 0 ? SIZE_MAX : chunk,
                                 failing ? fail_at : SIZE_MAX, kReadError);
  };

  // Each line read from the checkpoint the count gives for it.
  const auto read_from = [&](const sayings::Checkpoints& checkpoints) {
    for (std::size_t i = 0; i <= lines.size(); ++i) {
      const sayings::Checkpoint from = checkpoints.Before(i);
      Check(from.ends <= i);
      auto read = source();
      sayings::BlockReader reader(read, rules, block, from.offset);
      std::string line = "junk";
      bool reached = false;
      const int err = reader.ReadLine(i - from.ends, &line, &reached);
      if (err != 0) {
        Check(err == kReadError);
        continue;
      }
      Check(reached == (i < lines.size()));
      Check(line == (i < lines.size() ? lines[i] : std::string()));
    }
  };

  {
    auto counted = source();
    sayings::BlockReader counter(counted, rules, block);
    sayings::Checkpoints checkpoints(capacity, stride, stride);
    std::uint64_t count = 0;
    const int err = counter.CountLines(&count, &checkpoints);
    Check(err == 0 ? count == lines.size() : err == kReadError);
    if (err == 0) read_from(checkpoints);
  }

  {
    // Stretches begin on a unit, as CountLines puts them.
    for (auto& start : starts) start -= start % sayings::UnitSize(rules);
    std::sort(starts.begin(), starts.end());
    auto counted = source();
    sayings::Tally tally;
    sayings::Checkpoints checkpoints(capacity * starts.size(), stride, stride);
    const int err = sayings::CountInParallel(counted, starts, block, rules,
                                             &tally, &checkpoints);
    Check(err == 0 ? tally.Lines(rules) == lines.size() : err == kReadError);
    if (err == 0) read_from(checkpoints);
  }

  // Every line, one call after the other, then one past the last.
  {
    auto walked = source();
    sayings::BlockReader walker(walked, rules, block);
    for (std::size_t i = 0; i <= lines.size(); ++i) {
      std::string line = "junk";
      bool reached = false;
      const int err = walker.ReadLine(0, &line, &reached);
      if (err != 0) {
        Check(err == kReadError);
        break;
      }
      Check(reached == (i < lines.size()));
      Check(line == (i < lines.size() ? lines[i] : std::string()));
    }
  }

  // Skips of the fuzzer's choosing from a fresh reader.
  {
    auto skipped = source();
    sayings::BlockReader reader(skipped, rules, block);
    std::uint64_t next = 0;  // the line the reader stands at
    for (const std::uint64_t skip : skips) {
      std::string line = "junk";
      bool reached = false;
      const int err = reader.ReadLine(skip, &line, &reached);
      if (err != 0) {
        Check(err == kReadError);
        break;
      }
      const std::uint64_t index = next + skip;
      Check(reached == (index < lines.size()));
      Check(line == (index < lines.size() ? lines[index] : std::string()));
      next = index + 1;
    }
  }
  return 0;
}
