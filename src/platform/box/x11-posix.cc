#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <exception>

#include "platform/box/x11.h"
#include "platform/thread.h"

namespace platform {
namespace {

// The setter of the hook that runs after the I/O error handler; libX11 has
// it since 1.7. Not in every libX11's header, so declared here.
using SetIOErrorExitHandler = void (*)(Display*, void (*)(Display*, void*),
                                       void*);
SetIOErrorExitHandler set_exit_handler = nullptr;

bool pretend_no_setter = false;

std::atomic<bool> connection_lost{false};
// Set once the display has the exit hook below: only then may a broken
// connection return to Xlib.
std::atomic<bool> exit_hook_set{false};

// The Xlib calls of one box on a thread of their own. The terminated flag
// tells the waiter that they are over, or stranded: then the thread sleeps
// for good, and its object is left to it.
class XErrand : public TThread {
 public:
  explicit XErrand(std::function<void()> work) : work_(std::move(work)) {}

  std::exception_ptr failure;
  std::atomic<bool> stranded{false};

 protected:
  ~XErrand() override = default;
  void Execute() override;

 private:
  std::function<void()> work_;
};
thread_local XErrand* current_errand = nullptr;

void XErrand::Execute() {
  current_errand = this;
  try {
    work_();
  } catch (...) {
    failure = std::current_exception();
  }
  Terminate();
}

// A failed request (focus on a window not yet viewable, say) is no reason to
// end the program, as Xlib's own handler would.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

int NoteLostConnection(Display*) {
  connection_lost.store(true);
  if (exit_hook_set.load()) return 0;
  // Xlib ends the process once this returns: it copied the display's exit
  // hook before it called us. So this thread tells its waiter and sleeps
  // for good; it holds nothing the rest of the run needs.
  if (XErrand* errand = current_errand) {
    errand->stranded = true;
    errand->Terminate();
  }
  for (;;) pause();
}

// Xlib's default hook calls exit(); returning instead hands the failing call
// back to its caller with the connection marked dead.
void ReturnToCaller(Display*, void*) {}

}  // namespace

const XApi* LoadX() {
  static const XApi* const api = []() -> const XApi* {
    static XApi x;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return nullptr;
#define SAGELOT_LOAD(name)                                        \
  x.name = reinterpret_cast<decltype(x.name)>(dlsym(x11, #name)); \
  if (x.name == nullptr) return nullptr;
    SAGELOT_X11_FUNCTIONS(SAGELOT_LOAD)
#undef SAGELOT_LOAD
    if (!pretend_no_setter) {
      set_exit_handler = reinterpret_cast<SetIOErrorExitHandler>(
          dlsym(x11, "XSetIOErrorExitHandler"));
    }
    if (void* xft = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL)) {
      x.has_xft = true;
#define SAGELOT_LOAD(name)                                        \
  x.name = reinterpret_cast<decltype(x.name)>(dlsym(xft, #name)); \
  x.has_xft = x.has_xft && x.name != nullptr;
      SAGELOT_XFT_FUNCTIONS(SAGELOT_LOAD)
#undef SAGELOT_LOAD
    }
    x.XSetErrorHandler(&IgnoreXError);
    x.XSetIOErrorHandler(&NoteLostConnection);
    return &x;
  }();
  return api;
}

void SurviveLostConnection(Display* display) {
  if (set_exit_handler != nullptr) {
    set_exit_handler(display, &ReturnToCaller, nullptr);
    exit_hook_set.store(true);
  }
}

XWorkEnd RunXWork(std::function<void()> work) {
  auto errand = MakeThread<XErrand>(std::move(work));
  if (!errand->Resume()) return XWorkEnd::kNoThread;
  while (!errand->terminated_flag().Wait(TThread::kForever - 1)) {
  }
  if (errand->stranded) {
    TThread::Release(errand.release(), 0);
    return XWorkEnd::kStranded;
  }
  errand->WaitFor();
  // Out of memory there is out of memory here, where the box thread
  // reports it.
  if (errand->failure) std::rethrow_exception(errand->failure);
  return XWorkEnd::kReturned;
}

void PretendNoExitHandlerSetter() {
  pretend_no_setter = true;
  set_exit_handler = nullptr;
}

bool XConnectionLost() { return connection_lost.load(); }

}  // namespace platform
