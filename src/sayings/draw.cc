#include "sayings/draw.h"

namespace sayings {

std::uint64_t Random::Next() {
  std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

std::uint64_t Draw(Random& random, std::uint64_t n) {
  if (n == 0) return 0;
  // Values below `threshold` would favour the low remainders; redraw them.
  const std::uint64_t threshold = (0 - n) % n;
  for (;;) {
    const std::uint64_t r = random.Next();
    if (r >= threshold) return r % n;
  }
}

}  // namespace sayings
