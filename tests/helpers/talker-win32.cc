// Test helper, put beside the windowless starter in place of Sagelot32.exe:
// says what it is told, in order, and ends with the status it is told.
//   talker <status> [<stream>:<what>]...
// stream is 1 (standard output) or 2 (standard error), any other an
// argument that only fills the line; what is hex bytes, "x<count>" for that
// many 'x', or "line" for its own command line in UTF-8.
#include <cstdlib>
#include <cstring>

#include "support/win32.h"

namespace {

void Write(int stream, const char* data, DWORD n) {
  HANDLE to = GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD written = 0;
  while (n > 0 && WriteFile(to, data, n, &written, nullptr) && written > 0) {
    data += written;
    n -= written;
  }
}

int Nibble(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

}  // namespace

int main(int argc, char** argv) {
  for (int i = 2; i < argc; ++i) {
    const int stream = argv[i][0] - '0';
    const char* what = argv[i] + 2;
    if (stream != 1 && stream != 2) continue;
    static char bytes[1 << 16];
    if (what[0] == 'x') {
      long count = std::atol(what + 1);
      std::memset(bytes, 'x', sizeof bytes);
      for (; count > 0; count -= static_cast<long>(sizeof bytes))
        Write(stream, bytes,
              static_cast<DWORD>(count < static_cast<long>(sizeof bytes)
                                     ? count
                                     : static_cast<long>(sizeof bytes)));
    } else if (std::strcmp(what, "line") == 0) {
      const wchar_t* line = GetCommandLineW();
      static char utf8[3 * 32768];
      const int n = WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, sizeof utf8,
                                        nullptr, nullptr);
      Write(stream, utf8, n > 0 ? static_cast<DWORD>(n - 1) : 0);
    } else {
      DWORD n = 0;
      for (; what[0] != '\0' && what[1] != '\0'; what += 2)
        bytes[n++] = static_cast<char>(Nibble(what[0]) * 16 + Nibble(what[1]));
      Write(stream, bytes, n);
    }
  }
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
