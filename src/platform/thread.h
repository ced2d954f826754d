// A thread of its own for one job, in the program's words: created
// suspended, started once, watched through a flag, waited for. One
// implementation per OS (thread-posix.cc, thread-win32.cc).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace platform {

/// Derive from it and override Execute, the thread's body. The object must
/// outlive the thread: its owner waits for the end (WaitFor) before it
/// releases the object, and the destructor waits once more to be sure.
class TThread {
 public:
  static constexpr std::uint32_t kForever = 0xffffffffu;

  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  /// Starts the body. Returns false when the OS could not give a thread; the
  /// body then never runs and WaitFor returns true at once.
  bool Resume();

  /// Waits up to ms milliseconds (kForever: no limit) for the body to
  /// return. True once it has, or when it was never started. Only the
  /// owner's thread may call it.
  bool WaitFor(std::uint32_t ms = kForever);

  /// The terminated flag: false at creation, set by Terminate from any
  /// thread, read without a lock.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  const std::atomic<bool>& terminated_flag() const { return terminated_; }

 protected:
  /// Created suspended: nothing runs before Resume.
  TThread();

  /// The body, run once on the new thread.
  virtual void Execute() = 0;

 private:
  struct Impl;
  friend struct Impl;

  std::atomic<bool> terminated_{false};
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
