// The one way <windows.h> enters our programs: only *-win32.cc files include
// this header.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// An old alias of <windows.h> that would rename the program's own OemToAnsi.
#undef OemToAnsi
