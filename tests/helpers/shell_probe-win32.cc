// Test helper, run under Wine: what the shell and the desktop show.
//   shell_probe windows         the class of every top-level window, one a
//                               line
//   shell_probe open FILE ARGS  starts FILE as Win+R does (ShellExecuteEx,
//                               which looks it up in App Paths when it has
//                               no path), waits for it and writes "ran N"
//                               with its status; exit status 1 and
//                               "error N" when it cannot be started
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace {

std::wstring Wide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n : 1, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(std::wcslen(out.c_str()));
  return out;
}

BOOL CALLBACK PrintClass(HWND window, LPARAM) {
  char name[256];
  if (GetClassNameA(window, name, sizeof name) > 0) std::printf("%s\n", name);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "windows") == 0) {
    EnumWindows(PrintClass, 0);
    return 0;
  }
  if (argc >= 3 && std::strcmp(argv[1], "open") == 0) {
    const std::wstring file = Wide(argv[2]);
    const std::wstring args = Wide(argc > 3 ? argv[3] : "");
    SHELLEXECUTEINFOW run = {};
    run.cbSize = sizeof run;
    run.fMask =
        SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    run.lpFile = file.c_str();
    run.lpParameters = args.c_str();
    run.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&run) || run.hProcess == nullptr) {
      std::printf("error %lu\n", GetLastError());
      return 1;
    }
    WaitForSingleObject(run.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(run.hProcess, &status);
    CloseHandle(run.hProcess);
    std::printf("ran %lu\n", status);
    return 0;
  }
  std::fputs("usage: shell_probe windows | open FILE [ARGS]\n", stderr);
  return 2;
}
