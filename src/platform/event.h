// A flag that one thread sets and another can sleep on, with a time limit:
// the one way the program waits for time to pass. One implementation per OS
// (event-posix.cc, event-win32.cc).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

/// Starts clear; once set it stays set.
class Event {
 public:
  Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  /// Sets the flag and wakes every waiter. Any thread may call it.
  void Set();

  /// Reads the flag without a lock.
  bool IsSet() const { return set_.load(); }

  /// Sleeps until the flag is set or about ms milliseconds have passed,
  /// whichever comes first. True when the flag is set. The sleep may end a
  /// little early or late: callers that need a time read their own clock.
  bool Wait(std::uint32_t ms);

 private:
  struct Impl;
  std::atomic<bool> set_{false};
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
