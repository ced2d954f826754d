#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread.h"

namespace platform {

// POSIX threads cannot be created suspended; the thread is created only when
// it is resumed, which gives the same promise: no body runs before Resume.
struct TThread::Impl {
  pthread_t thread{};
  bool started = false;
  bool joined = false;
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;

  static void* Start(void* arg) {
    auto* self = static_cast<TThread*>(arg);
    self->Execute();
    Impl& impl = *self->impl_;
    {
      std::lock_guard<std::mutex> lock(impl.mutex);
      impl.finished = true;
    }
    impl.ended.notify_all();
    return nullptr;
  }
};

TThread::TThread() : impl_(std::make_unique<Impl>()) {}

TThread::~TThread() = default;

bool TThread::Resume() {
  if (impl_->started) return true;
  if (pthread_create(&impl_->thread, nullptr, &Impl::Start, this) != 0) {
    return false;
  }
  impl_->started = true;
  return true;
}

bool TThread::WaitFor(std::uint32_t ms) {
  Impl& impl = *impl_;
  if (!impl.started || impl.joined) return true;
  {
    std::unique_lock<std::mutex> lock(impl.mutex);
    const auto done = [&impl] { return impl.finished; };
    if (ms == kForever) {
      impl.ended.wait(lock, done);
    } else if (!impl.ended.wait_for(lock, std::chrono::milliseconds(ms),
                                    done)) {
      return false;
    }
  }
  // The body has returned; joining only lets the thread's resources go.
  pthread_join(impl.thread, nullptr);
  impl.joined = true;
  return true;
}

}  // namespace platform
