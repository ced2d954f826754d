// Threads in the program's words, on the standard library's threads, so
// every OS has the same code: an event to sleep on, a thread object for one
// job (created suspended, started once, watched through a flag, waited for)
// and a way to run several jobs at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace platform {

/// A flag that one thread sets and others can sleep on, with a time limit.
/// Starts clear; once set it stays set.
class Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  /// Sets the flag and wakes every waiter. Any thread may call it.
  void Set();

  /// Reads the flag without a lock.
  bool IsSet() const { return set_.load(); }

  /// Sleeps until the flag is set or about ms milliseconds have passed,
  /// whichever comes first; on a steady clock, so a change of the wall clock
  /// neither stretches nor cuts it. True when the flag is set.
  bool Wait(std::uint32_t ms);

 private:
  std::atomic<bool> set_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
};

/// Where new threads come from: the standard library's, or a test's that
/// refuses them.
class Threads {
 public:
  virtual ~Threads() = default;
  /// A thread running body, or an empty one (not joinable), with body never
  /// run, when the system gives none.
  virtual std::jthread Start(std::function<void()> body);
};

/// The standard library's threads.
Threads& SystemThreads();

/// Derive from it and override Execute, the thread's body; make the
/// derived destructor protected too. Objects are made with MakeThread and
/// released through Releaser, never while the body runs.
class TThread {
 public:
  static constexpr std::uint32_t kForever = 0xffffffffu;
  /// How long a release waits for a body that has not ended.
  static constexpr std::uint32_t kReleaseWaitMs = 2000;

  /// Waits up to kReleaseWaitMs for the body to end, then destroys the
  /// object; a body still running then is left the object, which it
  /// destroys itself when it ends. So a stuck body never hangs its owner.
  struct Releaser {
    void operator()(TThread* thread) const { Release(thread, kReleaseWaitMs); }
  };

  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  /// Starts the body on a thread from `threads`. Returns false when none was
  /// to be had; the body then never runs and WaitFor returns true at once.
  bool Resume(Threads& threads = SystemThreads());

  /// Waits up to ms milliseconds (kForever: no limit) for the body to
  /// return. True once it has, or when it was never started. Only the
  /// owner's thread may call it.
  bool WaitFor(std::uint32_t ms = kForever);

  /// The terminated flag: false at creation, set by Terminate from any
  /// thread, read without a lock; a waiter can sleep on it.
  void Terminate() { terminated_.Set(); }
  bool Terminated() const { return terminated_.IsSet(); }
  Event& terminated_flag() { return terminated_; }

  /// Destroys thread once its body has ended, waiting up to wait_ms for
  /// that; past it, leaves the object to the body. Without a wait, for a
  /// body known to be stuck.
  static void Release(TThread* thread, std::uint32_t wait_ms);

 protected:
  /// Created suspended: nothing runs before Resume.
  TThread() = default;
  virtual ~TThread() = default;

  /// The body, run once on the new thread.
  virtual void Execute() = 0;

 private:
  enum Owner : int { kOwned, kBodyEnded, kLeftToBody };
  void Body();

  Event terminated_;
  Event ended_;
  std::atomic<int> owner_{kOwned};
  bool started_ = false;
  std::jthread thread_;
};

/// A thread object that never goes while its body runs.
template <class T>
using ThreadPtr = std::unique_ptr<T, TThread::Releaser>;

/// A new, suspended T.
template <class T, class... Args>
ThreadPtr<T> MakeThread(Args&&... args) {
  return ThreadPtr<T>(new T(std::forward<Args>(args)...));
}

/// Runs job(0) to job(n - 1) at the same time, job 0 on the calling thread
/// and each other on a thread from `threads`; a job that gets no thread runs
/// on the calling thread once job 0 has returned. Returns when every job has
/// returned. A job's exception is caught on its own thread and, once all
/// have returned, the first (by job number) is thrown again here.
void RunConcurrently(std::size_t n, const std::function<void(std::size_t)>& job,
                     Threads& threads = SystemThreads());

}  // namespace platform
