#include <memory>

#include "platform/code_pages.h"
#include "platform/platform.h"
#include "support/cmdline.h"
#include "support/long_path.h"
#include "support/wtf8.h"
#include "support/win32.h"

namespace platform {
namespace {

HANDLE AsHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Names go to the system wide, so that every folder name opens, whatever the
// ANSI code page can spell.
HANDLE OpenForReading(const std::string& path) {
  constexpr DWORD kShare = FILE_SHARE_READ;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
  std::u16string units;
  if (!support::WideNameForOpen(path, &units)) {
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

bool IsConsoleHandle(HANDLE h) {
  DWORD mode = 0;
  return GetConsoleMode(h, &mode) != 0;
}

// The code page text on standard output is read in: the console's, or the
// OEM one, which the sayings file is written in too, where output goes to a
// file or a pipe.
UINT DisplayCodePage() {
  if (IsConsoleHandle(GetStdHandle(STD_OUTPUT_HANDLE))) {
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
  return support::SplitCommandLine(GetCommandLineA());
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
      return support::Wtf8FromUtf16(std::u16string(path.begin(), path.begin() + n));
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

bool IsClosedPipe(int code) {
  // Windows says ERROR_NO_DATA ("the pipe is being closed"); Wine says the
  // pipe is not connected, or broken.
  return code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED ||
         code == ERROR_BROKEN_PIPE;
}

std::uint32_t TickCount() { return GetTickCount(); }

std::uint32_t MsSinceMidnightUtc() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return ((t.wHour * 60u + t.wMinute) * 60u + t.wSecond) * 1000u +
         t.wMilliseconds;
}

std::uint32_t ProcessId() { return GetCurrentProcessId(); }

std::uint64_t FineTicks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return static_cast<std::uint64_t>(now.QuadPart);
}

int File::Open(const std::string& path) {
  Close();
  HANDLE h = OpenForReading(path);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

int File::ReadAt(std::uint64_t offset, char* buf, std::size_t cap,
                 std::size_t* got) {
  // On a handle opened without FILE_FLAG_OVERLAPPED the offset applies to
  // this call alone and the call returns when the bytes are there.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD ask = cap > 0x40000000u ? 0x40000000u : static_cast<DWORD>(cap);
  DWORD n = 0;
  *got = 0;
  if (!ReadFile(AsHandle(handle_), buf, ask, &n, &at)) {
    const DWORD err = GetLastError();
    return err == ERROR_HANDLE_EOF ? 0 : static_cast<int>(err);
  }
  *got = n;
  return 0;
}

std::unique_ptr<sayings::ByteSource> File::ForAnotherThread() {
  // Windows lets one synchronous read at a time use a file object: each
  // thread gets a handle of its own to the very same file, with the same
  // sharing, so no rename or rewrite in between can give it another.
  const HANDLE h = ReOpenFile(AsHandle(handle_), GENERIC_READ, FILE_SHARE_READ,
                              FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  auto other = std::make_unique<File>();
  other->handle_ = reinterpret_cast<std::intptr_t>(h);
  return other;
}

int File::Info(sayings::FileInfo* info) {
  BY_HANDLE_FILE_INFORMATION about;
  if (!GetFileInformationByHandle(AsHandle(handle_), &about)) {
    return static_cast<int>(GetLastError());
  }
  const auto wide = [](DWORD high, DWORD low) {
    return std::uint64_t{high} << 32 | low;
  };
  info->volume = about.dwVolumeSerialNumber;
  info->index = wide(about.nFileIndexHigh, about.nFileIndexLow);
  info->size = wide(about.nFileSizeHigh, about.nFileSizeLow);
  info->modified =
      static_cast<std::int64_t>(wide(about.ftLastWriteTime.dwHighDateTime,
                                     about.ftLastWriteTime.dwLowDateTime));
  return 0;
}

// Large pages need a right that users do not have.
void File::WillFill(char*, std::size_t) {}

void File::Close() {
  if (handle_ != kClosed) CloseHandle(AsHandle(handle_));
  handle_ = kClosed;
}

unsigned UsableCpus() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) &&
      process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? active : 1;
}

namespace {

class Stream : public present::Sink {
 public:
  explicit Stream(DWORD which) : which_(which) {}

  int Write(const char* data, std::size_t n) override {
    const HANDLE h = GetStdHandle(which_);
    const DWORD piece = IsConsoleHandle(h) ? kConsolePiece : kPiece;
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

  int WriteUtf8(const char* data, std::size_t n) override {
    const HANDLE h = GetStdHandle(which_);
    if (!IsConsoleHandle(h)) return Write(data, n);
    // In pieces, as the bytes go, each cut before a character's first byte.
    constexpr std::size_t kUtf8Piece = kConsolePiece / 2;
    std::u16string units;
    while (n > 0) {
      std::size_t take = n;
      if (take > kUtf8Piece) {
        take = kUtf8Piece;
        for (int back = 0; back < 3 && (data[take] & 0xC0) == 0x80; ++back) {
          --take;
        }
      }
      // Each ill-formed piece shows as U+FFFD.
      support::Utf16FromWtf8(std::string_view(data, take), &units);
      const wchar_t* p = reinterpret_cast<const wchar_t*>(units.data());
      DWORD left = static_cast<DWORD>(units.size());
      while (left > 0) {
        DWORD w = 0;
        if (!WriteConsoleW(h, p, left, &w, nullptr)) {
          return static_cast<int>(GetLastError());
        }
        if (w == 0) return ERROR_WRITE_FAULT;
        p += w;
        left -= w;
      }
      data += take;
      n -= take;
    }
    return 0;
  }

  bool IsConsole() const override {
    return GetFileType(GetStdHandle(which_)) == FILE_TYPE_CHAR;
  }

 private:
  const DWORD which_;
};

}  // namespace

present::Sink& Stdout() {
  static Stream out(STD_OUTPUT_HANDLE);
  return out;
}

present::Sink& Stderr() {
  static Stream err(STD_ERROR_HANDLE);
  return err;
}

void EndProcessNow(int status) {
  // Not ExitProcess: that would let DLLs clean up under a live box thread.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace platform
