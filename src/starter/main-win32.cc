// Sagelot32w.exe, the windowless starter: runs Sagelot32.exe from its own
// folder with the arguments it was given, waits for it and ends with its
// status. Windows gives a console program started from a shortcut a
// console window, which would stand behind the box for as long as the box
// is up; started detached, the program has no console at all, and it still
// finds its sayings file beside Sagelot32.exe.
//
// A GUI program itself, it never gets a console either. When
// Sagelot32.exe cannot be started it says so in a box and ends with
// kCannotStart.

#include "support/bounded_text.h"
#include "support/cmdline.h"
#include "support/handle-win32.h"
#include "support/win32.h"

// Plain Win32 calls and fixed buffers: no C++ library comes along.
namespace {

using support::Handle;

constexpr wchar_t kProgram[] = L"Sagelot32.exe";
// The program's own status for a failure.
constexpr DWORD kCannotStart = 1;
// The longest path Windows knows, and a command line's limit.
constexpr unsigned kLength = 32768;
using Text = support::BoundedText<wchar_t, kLength>;

// An inheritable handle for one of the program's standard streams: the
// starter's own where it is a file or a pipe (a script's redirection), else
// the NUL device, so that the program never meets a missing handle or a
// console it is not attached to.
HANDLE Stream(DWORD which, DWORD access) {
  const HANDLE own = GetStdHandle(which);
  DWORD mode = 0;
  HANDLE copy = nullptr;
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      !GetConsoleMode(own, &mode) &&
      DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0,
                      TRUE, DUPLICATE_SAME_ACCESS))
    return copy;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

DWORD Fail(const wchar_t *program, DWORD error) {
  static Text text;
  wchar_t *message = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, 0, reinterpret_cast<wchar_t *>(&message), 0,
                 nullptr);
  text << L"Sagelot32 konnte nicht gestartet werden.\r\n"
       << L"Sagelot32 could not be started.\r\n\r\nCreateProcess(" << program
       << L"): " << (message != nullptr ? message : L"?");
  if (message != nullptr) LocalFree(message);
  MessageBoxW(nullptr, text.text(), L"Sagelot32", MB_OK | MB_ICONSTOP);
  return kCannotStart;
}

Text program, command;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The shell shows a busy pointer until a GUI program looks at its
  // messages; the starter never will otherwise.
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);

  program.Adopt(GetModuleFileNameW(nullptr, program.buffer(), kLength));
  unsigned slash = program.length();
  while (slash > 0 && program.text()[slash - 1] != L'\\') --slash;
  if (program.length() == 0 || slash == 0)
    return static_cast<int>(Fail(kProgram, ERROR_BAD_PATHNAME));
  program.Cut(slash);
  program << kProgram;
  command << L"\"" << program.text() << L"\" "
          << support::CommandTail(GetCommandLineW());
  if (program.cut_short() || command.cut_short())
    return static_cast<int>(Fail(program.text(), ERROR_FILENAME_EXCED_RANGE));

  Handle in(Stream(STD_INPUT_HANDLE, GENERIC_READ));
  Handle out(Stream(STD_OUTPUT_HANDLE, GENERIC_WRITE));
  Handle err(Stream(STD_ERROR_HANDLE, GENERIC_WRITE));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();
  PROCESS_INFORMATION process = {};
  // Detached: no console is made for it, so none can show, whatever the
  // user's default terminal.
  if (!CreateProcessW(program.text(), command.buffer(), nullptr, nullptr, TRUE,
                      DETACHED_PROCESS | CREATE_SUSPENDED, nullptr, nullptr,
                      &startup, &process))
    return static_cast<int>(Fail(program.text(), GetLastError()));
  Handle thread(process.hThread);
  Handle child(process.hProcess);
  // The box asks to come to the front; the right to do so is the
  // starter's, given by the shell that started it.
  AllowSetForegroundWindow(process.dwProcessId);
  ResumeThread(thread.get());
  WaitForSingleObject(child.get(), INFINITE);
  DWORD status = kCannotStart;
  GetExitCodeProcess(child.get(), &status);
  return static_cast<int>(status);
}
