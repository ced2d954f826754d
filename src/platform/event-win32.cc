#include "platform/event.h"
#include "platform/win32.h"

namespace platform {

struct Event::Impl {
  // Manual reset: once set, every wait returns at once.
  HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

Event::Event() : impl_(std::make_unique<Impl>()) {}

Event::~Event() {
  if (impl_->handle != nullptr) CloseHandle(impl_->handle);
}

void Event::Set() {
  set_.store(true);
  if (impl_->handle != nullptr) SetEvent(impl_->handle);
}

bool Event::Wait(std::uint32_t ms) {
  if (IsSet()) return true;
  if (impl_->handle == nullptr) {
    // Without an event object the flag is looked at in short naps: slower
    // to wake, but still no busy wait.
    Sleep(ms < 10 ? ms : 10);
  } else {
    WaitForSingleObject(impl_->handle, ms);
  }
  return IsSet();
}

}  // namespace platform
