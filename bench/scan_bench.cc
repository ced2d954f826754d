// The scanning kernels alone, in bytes per second, on a block of the size the
// reader uses and on one small enough that the SSE2 loop takes it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "sayings/reader.h"
#include "sayings/scan.h"

namespace {

// CR LF lines of 20 to 150 bytes, like the benchmark's big sayings file.
std::string Sayings(std::size_t size) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> length(20, 150);
  std::uniform_int_distribution<int> letter('a', 'z');
  std::string s;
  while (s.size() < size) {
    for (int n = length(rng); n > 0; --n) s += static_cast<char>(letter(rng));
    s += "\r\n";
  }
  s.resize(size);
  return s;
}

// The sayings in a buffer aligned as the reader's blocks are: a string's
// bytes may start anywhere, and a wide load across two cache lines costs
// twice.
struct Block {
  explicit Block(std::size_t size) : buffer(size), size(size) {
    const std::string s = Sayings(size);
    std::memcpy(buffer.Room(size), s.data(), size);
  }
  const char* data() { return buffer.Room(size); }
  sayings::ReadBuffer buffer;
  std::size_t size;
};

// Each system's line rules: range(1) is 1 for any line ends (Linux).
sayings::LineEnds Rules(const benchmark::State& state) {
  return state.range(1) != 0 ? sayings::kAnyLineEnds : sayings::kCrLineEnds;
}

// range(2) pins a kernel for the run: 0 as the scans choose, 1 the
// baseline, 2 AVX2, 3 AVX-512 (sayings::Kernel); false where the CPU lacks
// it.
bool PinKernel(benchmark::State& state) {
  const auto kernel = static_cast<sayings::Kernel>(state.range(2));
  if (!sayings::HasKernel(kernel)) {
    state.SkipWithError("the CPU lacks this kernel");
    return false;
  }
  sayings::PinKernel(kernel);
  return true;
}

void BM_CountLineEnds(benchmark::State& state) {
  if (!PinKernel(state)) return;
  const sayings::LineEnds rules = Rules(state);
  Block data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sayings::CountLineEnds(data.data(), data.size, rules, false));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(data.size));
  sayings::PinKernel(sayings::Kernel::kChosen);
}

void BM_FindNthLineEnd(benchmark::State& state) {
  if (!PinKernel(state)) return;
  // A line end that is not there: the whole block is skipped, as in the
  // second pass.
  const sayings::LineEnds rules = Rules(state);
  Block data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(sayings::FindNthLineEnd(data.data(), data.size,
                                                     data.size, rules, false));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(data.size));
  sayings::PinKernel(sayings::Kernel::kChosen);
}

void BM_FindLineStop(benchmark::State& state) {
  // A block inside one long line.
  const sayings::LineEnds rules = Rules(state);
  const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sayings::FindLineStop(data.data(), data.size(), rules));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(data.size()));
}

constexpr int kSmall = 16 * 1024;
constexpr int kBlock = static_cast<int>(sayings::BlockReader::kBlockSize);

// As the scans choose, then each kernel on a block.
BENCHMARK(BM_CountLineEnds)->ArgsProduct({{kSmall, kBlock}, {0, 1}, {0}});
BENCHMARK(BM_CountLineEnds)->ArgsProduct({{kBlock}, {0, 1}, {1, 2, 3}});
BENCHMARK(BM_FindNthLineEnd)->ArgsProduct({{kSmall, kBlock}, {0, 1}, {0}});
BENCHMARK(BM_FindNthLineEnd)->ArgsProduct({{kBlock}, {0, 1}, {1, 2, 3}});
BENCHMARK(BM_FindLineStop)->ArgsProduct({{kBlock}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
