// Test helper, put beside the windowless starter in place of Sagelot32.exe:
// says what it is told, in order, and ends with the status it is told.
//   talker <status> [<stream>:<what>]...
// stream is 1 (standard output) or 2 (standard error), any other an
// argument that only fills the line; what is hex bytes, "x<count>" for that
// many 'x', or "line" for its own command line in UTF-8.
//   talker start <program> <length>
// starts program with the line "Sagelot32w.exe 0 1:line 0:ppp...", of length
// characters, as a shell does that starts it by its bare name, waits for it
// and ends with its status.
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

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

int Start(const char* program, long length) {
  static wchar_t path[32768], line[32768];
  MultiByteToWideChar(CP_ACP, 0, program, -1, path, 32768);
  const wchar_t head[] = L"Sagelot32w.exe 0 1:line 0:";
  long n = 0;
  for (; head[n] != L'\0'; ++n) line[n] = head[n];
  for (; n < length && n < 32767; ++n) line[n] = L'p';
  line[n] = L'\0';
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return 100;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 101;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "start") == 0)
    return Start(argv[2], std::atol(argv[3]));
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
