#include <dlfcn.h>

#include "box_helper/x11.h"

namespace box_helper {
namespace {

void (*on_lost)() = nullptr;

// A failed request (focus on a window not yet viewable, say) is no reason to
// end the box, as Xlib's own handler would.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Xlib ends the process once this returns; the helper says why first.
int LostConnection(Display*) {
  on_lost();
  return 0;
}

}  // namespace

const XApi* LoadX(void (*lost)()) {
  on_lost = lost;
  static const XApi* const api = []() -> const XApi* {
    static XApi x;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr) return nullptr;
#define SAGELOT_LOAD(name)                                        \
  x.name = reinterpret_cast<decltype(x.name)>(dlsym(x11, #name)); \
  if (x.name == nullptr) return nullptr;
    SAGELOT_X11_FUNCTIONS(SAGELOT_LOAD)
#undef SAGELOT_LOAD
    if (void* xft = dlopen("libXft.so.2", RTLD_NOW | RTLD_LOCAL)) {
      x.has_xft = true;
#define SAGELOT_LOAD(name)                                        \
  x.name = reinterpret_cast<decltype(x.name)>(dlsym(xft, #name)); \
  x.has_xft = x.has_xft && x.name != nullptr;
      SAGELOT_XFT_FUNCTIONS(SAGELOT_LOAD)
#undef SAGELOT_LOAD
    }
    x.XSetErrorHandler(&IgnoreXError);
    x.XSetIOErrorHandler(&LostConnection);
    return &x;
  }();
  return api;
}

}  // namespace box_helper
