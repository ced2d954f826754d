#pragma once

#include <cstdint>

#include "platform/event.h"

namespace present {

/// Timeouts below this many milliseconds mean no wait at all.
inline constexpr std::uint16_t kShortestWaitMs = 1000;

/// The millisecond tick counter, wrapping at 2^32, and a way to let time
/// pass on it; faked in tests.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t Now() = 0;
  /// Sleeps for about ms milliseconds, or until wake (when given) is set.
  virtual void Sleep(std::uint32_t ms, platform::Event* wake) = 0;
};

/// The OS's tick counter; its Sleep is the OS's timed wait on the event.
TickSource& OsTicks();

/// Waits until more than ms milliseconds have passed, or, when acknowledged
/// is given, until it is set. Only the tick readings decide; in between it
/// sleeps for the time that is left, so it takes no processor time. Elapsed
/// time is taken modulo 2^32, so the counter's wrap does no harm.
void WaitTimeout(std::uint32_t ms, TickSource& ticks,
                 platform::Event* acknowledged = nullptr);

}  // namespace present
