// The one way the X headers enter the program: only *-posix.cc files include
// this header. libX11 and libXft are opened at run time (x11-posix.cc), so
// the program links no X library and a console run works where none is
// installed.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <functional>

namespace platform {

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
/// and its I/O error handler, which would end it when the server goes.
const XApi* LoadX();

/// Lets a broken connection to display come back to the caller of the
/// failing Xlib call, which then sees XConnectionLost, instead of ending the
/// process. Where libX11 is too old for that (before 1.7), see RunXWork.
void SurviveLostConnection(Display* display);

enum class XWorkEnd {
  kReturned,  ///< work returned
  kStranded,  ///< work met a broken connection that Xlib could not hand back
  kNoThread,  ///< the OS gave no thread; work did not run
};

/// Runs work on a thread of its own and waits for it. A connection that
/// breaks where Xlib cannot hand it back to its caller (inside XOpenDisplay,
/// before SurviveLostConnection, or anywhere on a libX11 before 1.7) would
/// make Xlib end the process: that thread sleeps for good instead, and
/// RunXWork returns kStranded at once. work must then be left behind with
/// all it refers to: it never touches them again.
XWorkEnd RunXWork(std::function<void()> work);

/// For tests: from now on, as on a libX11 before 1.7, which has no
/// XSetIOErrorExitHandler. Call it before the display is opened.
void PretendNoExitHandlerSetter();

/// True once a connection broke since the program started.
bool XConnectionLost();

}  // namespace platform
