// Test helper: opens an existing file for writing and shares it with no one,
// writes "held" to standard output once it has the file, and keeps it open
// until its standard input ends. Exits with 1 and the OS's code on standard
// output when the open fails.
#include <cstdio>

#include "support/win32.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: hold_open <file>\n", stderr);
    return 2;
  }
  // Through the wide call, as CreateFileA would convert it, so that a path
  // in the \\?\ form may be longer than 260 characters.
  wchar_t path[32768];
  if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, 32768) == 0) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::printf("error %lu\n", GetLastError());
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char buf[64];
  DWORD got = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}
