#include "platform/cmdline.h"
#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/win32.h"

namespace platform {
namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// CreateFileA takes at most MAX_PATH characters, even in the extended-length
// form; longer paths go to CreateFileW in that form.
HANDLE OpenForReading(const std::string& path) {
  constexpr DWORD kShare = FILE_SHARE_READ;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
  if (path.size() < MAX_PATH) {
    return CreateFileA(path.c_str(), GENERIC_READ, kShare, nullptr,
                       OPEN_EXISTING, kFlags, nullptr);
  }
  const std::string extended = ExtendedLengthPath(path);
  // The path came from the ANSI functions, so it is in the ANSI code page.
  const int n =
      MultiByteToWideChar(CP_ACP, 0, extended.c_str(), -1, nullptr, 0);
  if (n == 0) return INVALID_HANDLE_VALUE;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, extended.c_str(), -1, wide.data(), n);
  return CreateFileW(wide.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                     kFlags, nullptr);
}

}  // namespace

void InitProcess() {
  // A console program should not pop up error dialogs for missing media and
  // the like; errors come back as codes instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> Arguments(int, char**) {
  return SplitCommandLine(GetCommandLineA());
}

std::string ProgramPath(int* error) {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    SetLastError(0);
    const DWORD n = GetModuleFileNameA(nullptr, path.data(),
                                       static_cast<DWORD>(path.size()));
    if (n == 0) {
      *error = static_cast<int>(GetLastError());
      return {};
    }
    // A full buffer means the path was cut short; try again with more room.
    if (n < path.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ErrorMessage(int code) {
  char buf[512];
  DWORD n = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, buf, sizeof buf, nullptr);
  while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' ||
                   buf[n - 1] == ' ' || buf[n - 1] == '.')) {
    --n;
  }
  if (n == 0) return "error " + std::to_string(code);
  return std::string(buf, n);
}

std::uint32_t TickCount() { return GetTickCount(); }

std::uint32_t MsSinceMidnightUtc() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u +
         t.wMilliseconds;
}

int File::Open(const std::string& path) {
  Close();
  HANDLE h = OpenForReading(path);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

int File::Read(char* buf, std::size_t cap, std::size_t* got) {
  DWORD n = 0;
  if (!ReadFile(AsHandle(handle_), buf, static_cast<DWORD>(cap), &n, nullptr)) {
    *got = 0;
    return static_cast<int>(GetLastError());
  }
  *got = n;
  return 0;
}

void File::Close() {
  if (handle_ != kClosed) CloseHandle(AsHandle(handle_));
  handle_ = kClosed;
}

int WriteStdout(const char* data, std::size_t n) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (n > 0) {
    DWORD w = 0;
    const DWORD chunk = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    if (!WriteFile(out, data, chunk, &w, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    if (w == 0) return ERROR_WRITE_FAULT;
    data += w;
    n -= w;
  }
  return 0;
}

bool StdoutIsCharDevice() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

void WriteStderr(const char* data, std::size_t n) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD w = 0;
  while (n > 0 && WriteFile(err, data, static_cast<DWORD>(n), &w, nullptr) &&
         w > 0) {
    data += w;
    n -= w;
  }
}

void EndProcessNow(int status) {
  // Not ExitProcess: that would let DLLs clean up under a live box thread.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
