// The scanning kernels alone, in bytes per second, on a block of the size the
// reader uses and on one small enough that the SSE2 loop takes it.
#include <benchmark/benchmark.h>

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

// Each system's line rules: range(1) is 1 for any line ends (Linux).
sayings::LineEnds Rules(const benchmark::State& state) {
  return state.range(1) != 0 ? sayings::kAnyLineEnds : sayings::kCrLineEnds;
}

void BM_CountLineEnds(benchmark::State& state) {
  const sayings::LineEnds rules = Rules(state);
  const std::string data = Sayings(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sayings::CountLineEnds(data.data(), data.size(), rules, false));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(data.size()));
}

void BM_FindNthLineEnd(benchmark::State& state) {
  // A line end that is not there: the whole block is skipped, as in the
  // second pass.
  const sayings::LineEnds rules = Rules(state);
  const std::string data = Sayings(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(sayings::FindNthLineEnd(
        data.data(), data.size(), data.size(), rules, false));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(data.size()));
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

BENCHMARK(BM_CountLineEnds)->ArgsProduct({{kSmall, kBlock}, {0, 1}});
BENCHMARK(BM_FindNthLineEnd)->ArgsProduct({{kSmall, kBlock}, {0, 1}});
BENCHMARK(BM_FindLineStop)->ArgsProduct({{kBlock}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
