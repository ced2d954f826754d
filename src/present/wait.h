#pragma once

#include <atomic>
#include <cstdint>

namespace present {

/// Timeouts below this many milliseconds mean no wait at all.
inline constexpr std::uint16_t kShortestWaitMs = 1000;

/// The millisecond tick counter, wrapping at 2^32; faked in tests.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t Now() = 0;
};

/// The OS's tick counter.
TickSource& OsTicks();

/// Waits until more than ms milliseconds have passed, or, when acknowledged
/// is given, until it is set. Polls the tick counter without pause; elapsed
/// time is taken modulo 2^32, so the counter's wrap does no harm.
void WaitTimeout(std::uint32_t ms, TickSource& ticks,
                 const std::atomic<bool>* acknowledged = nullptr);

}  // namespace present
