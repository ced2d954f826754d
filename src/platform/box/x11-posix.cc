#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

#include "platform/box/x11.h"

namespace platform {
namespace {

// The setter of the hook that runs after the I/O error handler; libX11 has
// it since 1.7. Not in every libX11's header, so declared here.
using SetIOErrorExitHandler = void (*)(Display*, void (*)(Display*, void*),
                                       void*);
SetIOErrorExitHandler set_exit_handler = nullptr;

std::atomic<bool> connection_lost{false};

// A failed request (focus on a window not yet viewable, say) is no reason to
// end the program, as Xlib's own handler would.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

int NoteLostConnection(Display*) {
  connection_lost.store(true);
  // Returning is safe only where the exit hook below takes over: otherwise
  // Xlib would end the process. This thread uses nothing else, so it may
  // sleep here for good while the main flow ends the run.
  if (set_exit_handler == nullptr) {
    for (;;) pause();
  }
  return 0;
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
    set_exit_handler = reinterpret_cast<SetIOErrorExitHandler>(
        dlsym(x11, "XSetIOErrorExitHandler"));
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
  }
}

bool XConnectionLost() { return connection_lost.load(); }

}  // namespace platform
