#include "platform/thread.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <vector>

namespace platform {

void Event::Set() {
  // Under the lock, so that a waiter between its test and its sleep cannot
  // miss the wake-up, and the notification is over before a waiter that
  // saw the flag can let the event go.
  std::lock_guard<std::mutex> lock(mutex_);
  set_.store(true);
  changed_.notify_all();
}

bool Event::Wait(std::uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return set_.load(); });
}

std::jthread Threads::Start(std::function<void()> body) {
  try {
    return std::jthread(std::move(body));
  } catch (const std::system_error&) {
    return {};
  }
}

Threads& SystemThreads() {
  static Threads threads;
  return threads;
}

bool TThread::Resume(Threads& threads) {
  if (started_) return true;
  thread_ = threads.Start([this] { Body(); });
  started_ = thread_.joinable();
  return started_;
}

void TThread::Body() {
  Execute();
  ended_.Set();
  // An owner that gave up waiting has left the object to the body.
  if (owner_.exchange(kBodyEnded) == kLeftToBody) delete this;
}

bool TThread::WaitFor(std::uint32_t ms) {
  if (!thread_.joinable()) return true;
  if (ms == kForever) {
    while (!ended_.Wait(0x7fffffffu)) {
    }
  } else if (!ended_.Wait(ms)) {
    return false;
  }
  // The body has returned; joining lets its thread's resources go.
  thread_.join();
  return true;
}

void TThread::Release(TThread* thread, std::uint32_t wait_ms) {
  if (thread == nullptr) return;
  if (thread->WaitFor(wait_ms)) {
    delete thread;
    return;
  }
  thread->thread_.detach();
  // Whoever comes second, the body at its end or this, destroys the object.
  if (thread->owner_.exchange(kLeftToBody) == kBodyEnded) delete thread;
}

void RunConcurrently(std::size_t n, const std::function<void(std::size_t)>& job,
                     Threads& threads) {
  if (n == 0) return;
  // Everything a job's end needs is there before the first thread starts,
  // and no exception leaves a job: nothing unwinds while jobs still run.
  std::vector<std::exception_ptr> errors(n);
  std::vector<std::jthread> workers;
  workers.reserve(n);
  const auto guarded = [&job, &errors](std::size_t i) {
    try {
      job(i);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  workers.emplace_back();  // job 0's place: the calling thread
  for (std::size_t i = 1; i < n; ++i) {
    std::jthread worker;
    try {
      worker = threads.Start([&guarded, i] { guarded(i); });
    } catch (...) {
      // No memory for a thread's state: the job runs here instead.
    }
    workers.push_back(std::move(worker));
  }
  guarded(0);
  for (std::size_t i = 1; i < n; ++i) {
    if (workers[i].joinable()) {
      workers[i].join();
    } else {
      guarded(i);
    }
  }
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace platform
