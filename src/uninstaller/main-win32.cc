// Sagelot32's uninstaller as Windows and deployment scripts start it. The
// NSIS uninstaller beside it copies itself away and returns at once, so no
// one could wait for it or learn what it did; this starts that copy itself,
// waits for it and ends with its status. The copy goes into a folder of
// its own, made afresh in the temporary folder, so that no file of anyone
// else's is ever written over or run; where the temporary folder's path is
// too long for a program to be started from it, in the user's local
// application data instead. A running program's file cannot be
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
#include "support/long_form.h"
#include "support/win32.h"

// Plain Win32 calls and fixed buffers: no C++ library comes along.
namespace {

constexpr wchar_t kCore[] = L"Sagelot32-uninstall-core.exe";
constexpr wchar_t kSelf[] = L"Sagelot32-uninstall.exe";
// How many fresh names it tries for its folder.
constexpr DWORD kTries = 100;
constexpr DWORD kNoUninstaller = 5;
constexpr unsigned kLength = support::kWindowsTextLength;

using support::Handle;
using Text = support::WindowsText;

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

// Says, unless the run is silent, what failed (the folder, the copy, the
// start), on which path (and to which, for the copy), and the system's word
// why.
DWORD Fail(const wchar_t *arguments, const wchar_t *what, const wchar_t *path,
           DWORD error, const wchar_t *to = nullptr) {
  if (!Silent(arguments)) {
    static Text text;
    wchar_t *message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
    // The system's text ends in a line end of its own.
    for (DWORD n = length; message != nullptr && n > 0 &&
                           (message[n - 1] == L'\r' || message[n - 1] == L'\n');
         --n)
      message[n - 1] = L'\0';
    text << L"Sagelot32's uninstaller could not be started.\r\n\r\n"
         << what << L":\r\n"
         << path;
    if (to != nullptr) text << L"\r\nto\r\n" << to;
    text << L"\r\n\r\n"
         << (message != nullptr ? message : L"?") << L" ("
         << static_cast<unsigned long long>(error) << L")";
    if (message != nullptr) LocalFree(message);
    MessageBoxW(nullptr, text.text(), L"Sagelot32 Uninstall",
                MB_OK | MB_ICONSTOP);
  }
  return kNoUninstaller;
}

// path in its extended-length form, which any length of path takes.
const wchar_t *Long(const Text &path) {
  static Text forms[2];
  static int next = 0;
  Text &out = forms[next];
  next = 1 - next;
  out.Clear();
  const support::LongForm form =
      support::LongFormOf(path.text(), path.length());
  for (const char *p = form.prefix; *p != '\0'; ++p) {
    const wchar_t c[2] = {static_cast<wchar_t>(*p), L'\0'};
    out << c;
  }
  out << path.text() + form.skip;
  if (*form.prefix != '\0') {
    for (unsigned i = 0; i < out.length(); ++i) {
      if (out.buffer()[i] == L'/') out.buffer()[i] = L'\\';
    }
  }
  return out.text();
}

// The longest name MakeFolder gives, with the copy's name behind it: a
// parent whose path leaves room for it holds a copy that can be started,
// which no program can be from a path of MAX_PATH or more.
constexpr DWORD kFolderName = sizeof "Sagelot32-uninstall-4294967295-99" - 1;
bool Holds(const Text &parent) {
  return parent.length() + kFolderName + 1 +
             (sizeof kCore / sizeof kCore[0] - 1) <
         support::kMaxPath;
}

// Makes a folder of its own under parent, which must end in a backslash: one
// that did not exist before. Its name, without the path, goes to name. The
// system's error where it fails.
DWORD MakeFolder(const Text &parent, DWORD pid, Text *folder, Text *name) {
  for (DWORD n = 0; n < kTries; ++n) {
    name->Clear();
    *name << L"Sagelot32-uninstall-" << static_cast<unsigned long long>(pid)
          << L"-" << static_cast<unsigned long long>(n);
    folder->Clear();
    *folder << parent.text() << name->text();
    if (folder->cut_short()) return ERROR_FILENAME_EXCED_RANGE;
    if (CreateDirectoryW(Long(*folder), nullptr)) return ERROR_SUCCESS;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
  }
  return ERROR_ALREADY_EXISTS;
}

// A place for the copy's folder, as a parent ending in a backslash: the
// temporary folder (which = 0), else the user's local application data (a
// temporary folder made long, moved to a deep folder or gone leaves no
// room in it). False where the system names none.
bool Parent(int which, Text *parent) {
  parent->Clear();
  if (which == 0) {
    parent->Adopt(GetTempPathW(kLength, parent->buffer()));  // a backslash
  } else {
    parent->Adopt(
        GetEnvironmentVariableW(L"LOCALAPPDATA", parent->buffer(), kLength));
    if (parent->length() > 0 && parent->text()[parent->length() - 1] != L'\\')
      *parent << L"\\";
  }
  return parent->length() > 0 && !parent->cut_short();
}

// Starts the command prompt that removes this program's file from the
// folder it was moved into, once this program has ended, and then the
// folder. Its command line holds only this program's fixed names and the
// folder's, which it made; the folder's parent is its working directory.
// It waits about a second between tries, on a console without a window
// that ping shares.
void RemoveLater(const Text &parent, const Text &name) {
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
                     CREATE_NO_WINDOW, nullptr, parent.text(), &startup,
                     &process)) {
    Handle thread(process.hThread);
    Handle shell_process(process.hProcess);
  }
}

Text self, home, core, parent, folder, name, copy, moved, command;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  support::LoadDllsFromSystem32Only();
  const wchar_t *arguments = support::CommandTail(GetCommandLineW());
  self.Adopt(GetModuleFileNameW(nullptr, self.buffer(), kLength));
  unsigned slash = self.length();
  while (slash > 0 && self.text()[slash - 1] != L'\\') --slash;
  if (self.length() == 0 || slash == 0)
    return static_cast<int>(Fail(arguments, L"Its own path", self.text(),
                                 self.length() == 0 && !self.cut_short()
                                     ? GetLastError()
                                     : ERROR_BAD_PATHNAME));
  home << self.text();
  home.Cut(slash - 1);
  core << home.text() << L"\\" << kCore;
  if (core.cut_short())
    return static_cast<int>(Fail(arguments, L"The uninstaller", home.text(),
                                 ERROR_FILENAME_EXCED_RANGE));
  // The first place with room for it where a folder can be made; else
  // what failed first, and why.
  static Text failed;
  DWORD why = ERROR_FILENAME_EXCED_RANGE;
  bool found = false;
  for (int which = 0; which < 2 && !found; ++which) {
    if (!Parent(which, &parent)) continue;
    const bool room = Holds(parent);
    const DWORD error =
        room ? MakeFolder(parent, GetCurrentProcessId(), &folder, &name)
             : ERROR_FILENAME_EXCED_RANGE;
    found = error == ERROR_SUCCESS;
    if (!found && failed.length() == 0) {
      failed << (room ? folder.text() : parent.text());
      why = error;
    }
  }
  if (!found)
    return static_cast<int>(Fail(arguments,
                                 why == ERROR_FILENAME_EXCED_RANGE
                                     ? L"No folder for its copy: the "
                                       L"temporary folder's path is too long"
                                     : L"The folder for its copy",
                                 failed.text(), why));
  copy << folder.text() << L"\\" << kCore;
  moved << folder.text() << L"\\" << kSelf;
  // Never over a file: the folder is new, and the copy must be too.
  if (!CopyFileW(Long(core), Long(copy), TRUE)) {
    const DWORD error = GetLastError();
    RemoveDirectoryW(Long(folder));
    return static_cast<int>(Fail(arguments, L"The copy of the uninstaller",
                                 core.text(), error, copy.text()));
  }

  // Run in place in its copy, the uninstaller does not copy itself again.
  // It moves this program into the copy's folder when all else is gone.
  command << L"\"" << copy.text() << L"\" " << arguments << L" _?="
          << home.text();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  DWORD status = kNoUninstaller;
  DWORD error = ERROR_FILENAME_EXCED_RANGE;
  if (command.cut_short()) {
    // error stays: the line is too long.
  } else if (CreateProcessW(copy.text(), command.buffer(), nullptr, nullptr,
                            FALSE, 0, nullptr, nullptr, &startup, &process)) {
    Handle thread(process.hThread);
    Handle uninstaller(process.hProcess);
    WaitForSingleObject(uninstaller.get(), INFINITE);
    if (!GetExitCodeProcess(uninstaller.get(), &status)) {
      error = GetLastError();
      status = kNoUninstaller;
    }
  } else {
    error = GetLastError();
  }
  DeleteFileW(Long(copy));
  if (GetFileAttributesW(Long(moved)) != INVALID_FILE_ATTRIBUTES)
    RemoveLater(parent, name);
  else
    RemoveDirectoryW(Long(folder));
  if (status == kNoUninstaller)
    return static_cast<int>(Fail(
        arguments, L"The start of the uninstaller's copy", copy.text(), error));
  return static_cast<int>(status);
}
