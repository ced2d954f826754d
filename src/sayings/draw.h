#pragma once

#include <cstdint>

namespace sayings {

/// A small, fast pseudo-random generator (SplitMix64); any seed is fine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();

 private:
  std::uint64_t state_;
};

/// A number from 0 to n - 1, each with equal chance; 0 when n is 0.
std::uint64_t Draw(Random& random, std::uint64_t n);

}  // namespace sayings
