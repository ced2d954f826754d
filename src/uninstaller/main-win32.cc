// Sagelot32's uninstaller as Windows and deployment scripts start it. The
// NSIS uninstaller beside it copies itself away and returns at once, so no
// one could wait for it or learn what it did; this starts that copy itself,
// waits for it and ends with its status. The copy goes into a folder of
// its own, made afresh in the temporary folder, so that no file of anyone
// else's is ever written over or run. A running program's file cannot be
// removed, only renamed: once all else is gone the uninstaller moves this
// one into that folder, and the install folder can go. When this one has
// ended, a command prompt started here with only fixed names in its command
// line removes it and the folder.
//
// Statuses: those of the uninstaller (0 all gone, 1 cancelled, 2 nothing
// removed, 3 the rest goes at the next log-on, 4 something stays), and
// kNoUninstaller when it cannot start one.

#include "support/bounded_text.h"
#include "support/cmdline.h"
#include "support/handle-win32.h"
#include "support/win32.h"

// Plain Win32 calls and fixed buffers: no C++ library comes along.
namespace {

using support::Handle;

constexpr wchar_t kCore[] = L"Sagelot32-uninstall-core.exe";
constexpr wchar_t kSelf[] = L"Sagelot32-uninstall.exe";
// How many fresh names it tries for its folder.
constexpr DWORD kTries = 100;
constexpr DWORD kNoUninstaller = 5;
// The longest path Windows knows, and a command line's limit.
constexpr unsigned kLength = 32768;
using Text = support::BoundedText<wchar_t, kLength>;

// Whether the arguments ask for a silent run (/S, as NSIS reads it).
bool Silent(const wchar_t *p) {
  for (p = support::SkipToArgument(p); *p != L'\0';
       p = support::SkipToArgument(p)) {
    wchar_t word[3];
    unsigned length = 0;
    p = support::TakeArgument(p, [&](wchar_t c) {
      if (length < 3) word[length++] = c;
    });
    if (length == 2 && word[0] == L'/' && (word[1] == L'S' || word[1] == L's'))
      return true;
  }
  return false;
}

DWORD Fail(const wchar_t *arguments, const wchar_t *core) {
  if (!Silent(arguments)) {
    static Text text;
    text << L"Sagelot32's uninstaller could not be started:\r\n" << core;
    MessageBoxW(nullptr, text.text(), L"Sagelot32 Uninstall",
                MB_OK | MB_ICONSTOP);
  }
  return kNoUninstaller;
}

// Makes a folder of its own under temp, which must end in a backslash: one
// that did not exist before. Its name, without the path, goes to name.
bool MakeFolder(const Text &temp, DWORD pid, Text *folder, Text *name) {
  for (DWORD n = 0; n < kTries; ++n) {
    name->Clear();
    *name << L"Sagelot32-uninstall-" << pid << L"-" << n;
    folder->Clear();
    *folder << temp.text() << name->text();
    if (folder->cut_short()) return false;
    if (CreateDirectoryW(folder->text(), nullptr)) return true;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

// Starts the command prompt that removes this program's file from the
// folder it was moved into, once this program has ended, and then the
// folder. Its command line holds only this program's fixed names and the
// folder's, which it made; the temporary folder is its working directory.
// It waits about a second between tries, on a console without a window
// that ping shares.
void RemoveLater(const Text &temp, const Text &name) {
  static Text shell, file, line;
  shell.Adopt(GetSystemDirectoryW(shell.buffer(), kLength));
  if (shell.length() == 0) return;
  shell << L"\\cmd.exe";
  file << name.text() << L"\\" << kSelf;
  line << L"\"" << shell.text() << L"\" /d /q /c for /l %i in (1,1,60) do ("
       << L"del /f /q " << file.text() << L" 2>nul & if not exist "
       << file.text() << L" (rd " << name.text()
       << L" & exit) & ping -n 2 127.0.0.1 >nul)";
  if (shell.cut_short() || line.cut_short()) return;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(shell.text(), line.buffer(), nullptr, nullptr, FALSE,
                     CREATE_NO_WINDOW, nullptr, temp.text(), &startup,
                     &process)) {
    Handle thread(process.hThread);
    Handle shell_process(process.hProcess);
  }
}

Text self, home, core, temp, folder, name, copy, moved, command;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t *arguments = support::CommandTail(GetCommandLineW());
  self.Adopt(GetModuleFileNameW(nullptr, self.buffer(), kLength));
  temp.Adopt(GetTempPathW(kLength, temp.buffer()));  // with its backslash
  unsigned slash = self.length();
  while (slash > 0 && self.text()[slash - 1] != L'\\') --slash;
  if (self.length() == 0 || slash == 0 || temp.length() == 0)
    return static_cast<int>(Fail(arguments, kCore));
  home << self.text();
  home.Cut(slash - 1);
  core << home.text() << L"\\" << kCore;
  if (core.cut_short() ||
      !MakeFolder(temp, GetCurrentProcessId(), &folder, &name))
    return static_cast<int>(Fail(arguments, core.text()));
  copy << folder.text() << L"\\" << kCore;
  moved << folder.text() << L"\\" << kSelf;
  // Never over a file: the folder is new, and the copy must be too.
  if (copy.cut_short() || moved.cut_short() ||
      !CopyFileW(core.text(), copy.text(), TRUE)) {
    RemoveDirectoryW(folder.text());
    return static_cast<int>(Fail(arguments, core.text()));
  }

  // Run in place in its copy, the uninstaller does not copy itself again.
  // It moves this program into the copy's folder when all else is gone.
  command << L"\"" << copy.text() << L"\" " << arguments << L" _?="
          << home.text();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  DWORD status = kNoUninstaller;
  if (!command.cut_short() &&
      CreateProcessW(copy.text(), command.buffer(), nullptr, nullptr, FALSE, 0,
                     nullptr, nullptr, &startup, &process)) {
    Handle thread(process.hThread);
    Handle uninstaller(process.hProcess);
    WaitForSingleObject(uninstaller.get(), INFINITE);
    if (!GetExitCodeProcess(uninstaller.get(), &status))
      status = kNoUninstaller;
  }
  DeleteFileW(copy.text());
  if (GetFileAttributesW(moved.text()) != INVALID_FILE_ATTRIBUTES)
    RemoveLater(temp, name);
  else
    RemoveDirectoryW(folder.text());
  if (status == kNoUninstaller)
    return static_cast<int>(Fail(arguments, core.text()));
  return static_cast<int>(status);
}
