// Test helper: starts a program with a command line given exactly, as a
// shell or a shortcut may write it, and ends with its status.
//   run_line <program> <command line>
#include <cwchar>

#include "support/handle-win32.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputws(L"usage: run_line <program> <command line>\n", stderr);
    return 2;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[1], argv[2], nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::fwprintf(stderr, L"CreateProcess: error %lu\n", GetLastError());
    return 2;
  }
  support::Handle thread(process.hThread);
  support::Handle child(process.hProcess);
  WaitForSingleObject(child.get(), INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(child.get(), &status);
  return static_cast<int>(status);
}
