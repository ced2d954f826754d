#include "platform/thread.h"
#include "platform/win32.h"

namespace platform {

struct TThread::Impl {
  HANDLE handle = nullptr;
  bool resumed = false;
  // Cleared when the object goes away without ever being resumed: the
  // thread is then let run only to return at once.
  std::atomic<bool> run_body{true};

  static DWORD WINAPI Start(void* arg) {
    auto* self = static_cast<TThread*>(arg);
    if (self->impl_->run_body) self->Execute();
    return 0;
  }
};

TThread::TThread() : impl_(std::make_unique<Impl>()) {
  DWORD id = 0;
  impl_->handle =
      CreateThread(nullptr, 0, &Impl::Start, this, CREATE_SUSPENDED, &id);
}

TThread::~TThread() {
  Impl& impl = *impl_;
  if (impl.handle == nullptr) return;
  if (!impl.resumed) {
    // Never started, so it holds nothing; letting it return beats cutting
    // it off.
    impl.run_body = false;
    if (ResumeThread(impl.handle) != static_cast<DWORD>(-1)) {
      WaitForSingleObject(impl.handle, INFINITE);
    }
  }
  CloseHandle(impl.handle);
}

bool TThread::Resume() {
  Impl& impl = *impl_;
  if (impl.handle == nullptr) return false;
  if (impl.resumed) return true;
  if (ResumeThread(impl.handle) == static_cast<DWORD>(-1)) return false;
  impl.resumed = true;
  return true;
}

bool TThread::WaitFor(std::uint32_t ms) {
  const Impl& impl = *impl_;
  if (impl.handle == nullptr || !impl.resumed) return true;
  const DWORD wait = ms == kForever ? INFINITE : static_cast<DWORD>(ms);
  return WaitForSingleObject(impl.handle, wait) == WAIT_OBJECT_0;
}

}  // namespace platform
