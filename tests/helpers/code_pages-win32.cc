// Test helper: prints the code pages this process gets, "<OEM> <ANSI>
// <console output>", the last 0 where it has no console. Wine takes them
// from the locale it runs in.
#include <cstdio>

#include "support/win32.h"

int main() {
  std::printf("%u %u %u\n", GetOEMCP(), GetACP(), GetConsoleOutputCP());
  return 0;
}
