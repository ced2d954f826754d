// Test helper, run under Wine: what the desktop shows.
//   shell_probe windows   the class of every top-level window, one a line
#include <cstdio>
#include <cstring>

#include "support/win32.h"

namespace {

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
  std::fputs("usage: shell_probe windows\n", stderr);
  return 2;
}
