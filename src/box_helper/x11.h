// The one way the X headers enter the box's helper. libX11 and libXft are
// opened at run time (x11-posix.cc), so that the helper can say where there
// is none.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace box_helper {

// clang-format off
#define SAGELOT_X11_FUNCTIONS(F) \
  F(XOpenDisplay) F(XCloseDisplay) F(XSetErrorHandler) \
  F(XSetIOErrorHandler) F(XInternAtom) \
  F(XAllocColor) F(XCreateSimpleWindow) F(XDestroyWindow) F(XSelectInput) \
  F(XStoreName) F(XChangeProperty) F(XSetWMProtocols) F(XSetWMNormalHints) \
  F(XSetWMHints) F(XSetClassHint) F(XMapWindow) F(XMapSubwindows) \
  F(XSetInputFocus) F(XPending) F(XNextEvent) F(XFlush) F(XLookupKeysym) \
  F(XCreateGC) F(XFreeGC) F(XSetForeground) F(XFillRectangle) \
  F(XDrawRectangle) F(XLoadQueryFont) F(XFreeFont) F(XSetFont) \
  F(XDrawString16) F(XTextWidth16) F(XResourceManagerString)

#define SAGELOT_XFT_FUNCTIONS(F) \
  F(XftFontOpenName) F(XftFontClose) F(XftDrawCreate) F(XftDrawDestroy) \
  F(XftDrawString32) F(XftTextExtents32) F(XftColorAllocValue) \
  F(XftColorFree)
// clang-format on

/// The X functions the box calls, by their own names.
struct XApi {
#define SAGELOT_DECLARE(name) decltype(&::name) name = nullptr;
  SAGELOT_X11_FUNCTIONS(SAGELOT_DECLARE)
  SAGELOT_XFT_FUNCTIONS(SAGELOT_DECLARE)
#undef SAGELOT_DECLARE
  /// False when libXft is missing: the Xft functions are then null, and the
  /// box draws with the server's core fonts.
  bool has_xft = false;
};

/// libX11, and libXft when it is there, opened on the first call and kept;
/// nullptr when libX11 or one of its functions is missing. Also replaces
/// Xlib's error handler, which would end the process on any failed request,
/// and has Xlib call lost, which must not return, when the connection to
/// the display breaks.
const XApi* LoadX(void (*lost)());

}  // namespace box_helper
