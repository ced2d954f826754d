#include "platform/cmdline.h"
#include "platform/long_path.h"
#include "platform/platform.h"
#include "platform/win32.h"
#include "platform/windows_text.h"
#include "platform/wtf8.h"

namespace platform {
namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Names go to the system wide, so that every folder name opens, whatever the
// ANSI code page can spell.
HANDLE OpenForReading(const std::string& path) {
  constexpr DWORD kShare = FILE_SHARE_READ;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
  std::u16string units;
  if (!WideNameForOpen(path, &units)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring wide(units.begin(), units.end());
  return CreateFileW(wide.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                     kFlags, nullptr);
}

// Older consoles fail a single write of more than about 64 KB that a pipe
// or a file takes whole.
constexpr DWORD kConsolePiece = 16 * 1024;
constexpr DWORD kPiece = 0x40000000u;

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0;
}

int WriteAll(HANDLE h, const char* data, std::size_t n) {
  const DWORD piece = IsConsole(h) ? kConsolePiece : kPiece;
  while (n > 0) {
    DWORD w = 0;
    const DWORD chunk = n > piece ? piece : static_cast<DWORD>(n);
    if (!WriteFile(h, data, chunk, &w, nullptr)) {
      return static_cast<int>(GetLastError());
    }
    if (w == 0) return ERROR_WRITE_FAULT;
    data += w;
    n -= w;
  }
  return 0;
}

// The code page text on standard output is read in: the console's, or the
// OEM one, which the sayings file is written in too, where output goes to a
// file or a pipe.
UINT DisplayCodePage() {
  if (IsConsole(GetStdHandle(STD_OUTPUT_HANDLE))) {
    if (const UINT cp = GetConsoleOutputCP()) return cp;
  }
  return GetOEMCP();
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
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(0);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(),
                                       static_cast<DWORD>(path.size()));
    if (n == 0) {
      *error = static_cast<int>(GetLastError());
      return {};
    }
    // A full buffer means the path was cut short; try again with more room.
    if (n < path.size() && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return Wtf8FromUtf16(std::u16string(path.begin(), path.begin() + n));
    }
    path.resize(path.size() * 2);
  }
}

std::string ErrorMessage(int code) {
  // English, like the line it goes into, whatever the user's language.
  std::string text =
      SystemText(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) return "error " + std::to_string(code);
  return text;
}

std::string ForDisplay(std::string_view text) {
  return ToCodePage(text, DisplayCodePage());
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
  return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), data, n);
}

bool StdoutIsCharDevice() {
  return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_CHAR;
}

void WriteStderr(const char* data, std::size_t n) {
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), data, n);
}

void EndProcessNow(int status) {
  // Not ExitProcess: that would let DLLs clean up under a live box thread.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
