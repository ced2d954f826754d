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

namespace support {

/// Has DLLs that are loaded by name, by the system's DLLs too (a message
/// box brings in the themed controls' helpers), come from System32 only:
/// never from the program's folder, which may be Downloads, nor from the
/// current one. The first call of each program. A Windows 7 without the
/// update that brought SetDefaultDllDirectories at least drops the current
/// folder.
inline void LoadDllsFromSystem32Only() {
  using SetDefault = BOOL(WINAPI *)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel != nullptr
                            ? GetProcAddress(kernel, "SetDefaultDllDirectories")
                            : nullptr;
  // Through void (*)(): the one cast GCC takes as meant.
  const auto set_default =
      reinterpret_cast<SetDefault>(reinterpret_cast<void (*)()>(found));
  if (set_default == nullptr || !set_default(LOAD_LIBRARY_SEARCH_SYSTEM32))
    SetDllDirectoryW(L"");
}

}  // namespace support
