#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/event.h"

namespace platform {

struct Event::Impl {
  std::mutex mutex;
  std::condition_variable changed;
};

Event::Event() : impl_(std::make_unique<Impl>()) {}

Event::~Event() = default;

void Event::Set() {
  {
    // Under the lock, so that a waiter between its test and its sleep
    // cannot miss the wake-up.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    set_.store(true);
  }
  impl_->changed.notify_all();
}

bool Event::Wait(std::uint32_t ms) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  // A steady clock: setting the wall clock neither stretches nor cuts it.
  return impl_->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                 [this] { return set_.load(); });
}

}  // namespace platform
