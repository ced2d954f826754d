// Sagelot32's uninstaller as Windows and deployment scripts start it. The
// NSIS uninstaller beside it copies itself away and returns at once, so no
// one could wait for it or learn what it did; this starts that copy itself,
// waits for it and ends with its status. A running program's file cannot
// be removed, only renamed: once all else is gone the uninstaller moves
// this one into the temporary folder, and the folder can go.
//
// Statuses: those of the uninstaller (0 all gone, 1 cancelled, 2 nothing
// removed, 3 the rest goes at the next log-on, 4 something stays), and
// kNoUninstaller when it cannot start one.

#include <windows.h>

// Plain Win32 calls and fixed buffers: no C++ library comes along.
namespace {

constexpr wchar_t kCore[] = L"Sagelot32-uninstall-core.exe";
constexpr DWORD kNoUninstaller = 5;
// The longest path Windows knows, and a command line's limit.
constexpr DWORD kLength = 32768;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  ~Handle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// A text of up to kLength characters, cut short rather than overrun.
struct Text {
  wchar_t text[kLength] = {};
  DWORD length = 0;

  Text &operator<<(const wchar_t *more) {
    while (*more != L'\0' && length + 1 < kLength) text[length++] = *more++;
    text[length] = L'\0';
    return *this;
  }
  Text &operator<<(DWORD n) {
    wchar_t digits[11];
    int at = 10;
    digits[at] = L'\0';
    do {
      digits[--at] = static_cast<wchar_t>(L'0' + n % 10);
      n /= 10;
    } while (n != 0);
    return *this << digits + at;
  }
  bool full() const { return length + 1 >= kLength; }
};

// What follows the program's own name on its command line, as given.
const wchar_t *Arguments() {
  const wchar_t *p = GetCommandLineW();
  bool quoted = false;
  for (; *p != L'\0'; ++p) {
    if (*p == L'"') {
      quoted = !quoted;
    } else if (!quoted && (*p == L' ' || *p == L'\t')) {
      break;
    }
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

bool Silent(const wchar_t *p) {
  while (*p != L'\0') {
    while (*p == L' ' || *p == L'\t') ++p;
    const wchar_t *word = p;
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
    if (p - word == 2 && word[0] == L'/' &&
        (word[1] == L'S' || word[1] == L's'))
      return true;
  }
  return false;
}

DWORD Fail(const wchar_t *arguments, const wchar_t *core) {
  if (!Silent(arguments)) {
    static Text text;
    text << L"Sagelot32's uninstaller could not be started:\r\n" << core;
    MessageBoxW(nullptr, text.text, L"Sagelot32 Uninstall",
                MB_OK | MB_ICONSTOP);
  }
  return kNoUninstaller;
}

Text self, folder, core, temp, copy, command;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t *arguments = Arguments();
  self.length = GetModuleFileNameW(nullptr, self.text, kLength);
  temp.length = GetTempPathW(kLength, temp.text);  // with its backslash
  DWORD slash = self.length;
  while (slash > 0 && self.text[slash - 1] != L'\\') --slash;
  if (self.length == 0 || self.length >= kLength || slash == 0 ||
      temp.length == 0 || temp.length >= kLength)
    return static_cast<int>(Fail(arguments, kCore));
  self.text[slash - 1] = L'\0';
  folder << self.text;
  self.text[slash - 1] = L'\\';
  core << folder.text << L"\\" << kCore;
  DWORD pid = GetCurrentProcessId();
  copy << temp.text << L"Sagelot32-uninstall-" << pid << L".exe";
  if (core.full() || copy.full() || !CopyFileW(core.text, copy.text, FALSE))
    return static_cast<int>(Fail(arguments, core.text));

  // Run in place in its copy, the uninstaller does not copy itself again.
  command << L"\"" << copy.text << L"\" " << arguments << L" _?="
          << folder.text;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  DWORD status = kNoUninstaller;
  if (!command.full() &&
      CreateProcessW(copy.text, command.text, nullptr, nullptr, FALSE, 0,
                     nullptr, nullptr, &startup, &process)) {
    Handle thread(process.hThread);
    Handle uninstaller(process.hProcess);
    WaitForSingleObject(uninstaller.get(), INFINITE);
    if (!GetExitCodeProcess(uninstaller.get(), &status))
      status = kNoUninstaller;
  }
  DeleteFileW(copy.text);
  if (status == kNoUninstaller)
    return static_cast<int>(Fail(arguments, core.text));
  return static_cast<int>(status);
}
