// A thread of its own for one job, in the program's words: created
// suspended, started once, watched through a flag, waited for. One
// implementation per OS (thread-posix.cc, thread-win32.cc).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/event.h"

namespace platform {

/// Derive from it and override Execute, the thread's body; make the
/// derived destructor protected too. Objects are made with MakeThread and
/// released through Releaser, which waits for the body to end before any
/// part of the object goes: a destructor that waited would run only after
/// the derived part was already gone.
class TThread {
 public:
  static constexpr std::uint32_t kForever = 0xffffffffu;

  /// Waits for the body to end, then destroys the object.
  struct Releaser {
    void operator()(TThread* thread) const {
      thread->WaitFor();
      delete thread;
    }
  };

  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  /// Starts the body. Returns false when the OS could not give a thread; the
  /// body then never runs and WaitFor returns true at once.
  bool Resume();

  /// Waits up to ms milliseconds (kForever: no limit) for the body to
  /// return. True once it has, or when it was never started. Only the
  /// owner's thread may call it.
  bool WaitFor(std::uint32_t ms = kForever);

  /// The terminated flag: false at creation, set by Terminate from any
  /// thread, read without a lock; a waiter can sleep on it.
  void Terminate() { terminated_.Set(); }
  bool Terminated() const { return terminated_.IsSet(); }
  Event& terminated_flag() { return terminated_; }

 protected:
  /// Created suspended: nothing runs before Resume.
  TThread();

  /// Only Releaser destroys: the body has ended by then.
  virtual ~TThread();

  /// The body, run once on the new thread.
  virtual void Execute() = 0;

 private:
  struct Impl;
  friend struct Impl;

  Event terminated_;
  std::unique_ptr<Impl> impl_;
};

/// A thread object that waits for its body before it goes.
template <class T>
using ThreadPtr = std::unique_ptr<T, TThread::Releaser>;

/// A new, suspended T.
template <class T, class... Args>
ThreadPtr<T> MakeThread(Args&&... args) {
  return ThreadPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace platform
