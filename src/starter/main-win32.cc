// Sagelot32w.exe, the windowless starter: runs Sagelot32.exe from its own
// folder with the arguments it was given, waits for it and ends with its
// status. Windows gives a console program started from a shortcut a
// console window, which would stand behind the box for as long as the box
// is up; started detached, the program has no console at all, and it still
// finds its sayings file beside Sagelot32.exe.
//
// A GUI program itself, it never gets a console either. Where it was not
// given a file or a pipe for standard output or error (a shortcut, the
// shell), what the program writes there would reach no one: it collects
// that and shows it in one box once the program has ended. When
// Sagelot32.exe cannot be started it says so in a box and ends with
// kCannotStart.

#include "support/bounded_text.h"
#include "support/cmdline.h"
#include "support/handle-win32.h"
#include "support/win32.h"

// Plain Win32 calls and fixed buffers: no C++ library comes along.
namespace {

constexpr wchar_t kProgram[] = L"Sagelot32.exe";
constexpr wchar_t kCaption[] = L"Sagelot32";
// The program's own status for a failure.
constexpr DWORD kCannotStart = 1;
constexpr unsigned kLength = support::kWindowsTextLength;
// What is kept of each of the program's streams for the box: more than a
// screen holds, and both together fit one text.
constexpr DWORD kKept = 12288;

using support::Handle;
using Text = support::WindowsText;

// One of the program's output streams, read to its end from a pipe: the
// first kKept bytes are kept, the rest read and dropped, so that the
// program never waits on a full pipe.
struct Heard {
  HANDLE pipe = nullptr;
  char bytes[kKept];
  DWORD length = 0;
  bool cut = false;
};

DWORD WINAPI Listen(void *to) {
  Heard &heard = *static_cast<Heard *>(to);
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(heard.pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    for (DWORD i = 0; i < got; ++i) {
      if (heard.length < kKept)
        heard.bytes[heard.length++] = chunk[i];
      else
        heard.cut = true;
    }
  }
  return 0;
}

bool IsLineEnd(wchar_t c) { return c == L'\r' || c == L'\n'; }

// Appends what came through as the program wrote it: UTF-8 where it is
// valid UTF-8, else the OEM code page, which it writes to anything but a
// console, after a blank line where the text holds something already. Line
// ends before and after it are dropped.
void Decode(Heard &heard, Text *text) {
  DWORD n = heard.length;
  if (heard.cut) {
    // No character broken at the cut: its leading part goes too.
    DWORD tail = 0;
    while (tail < 3 && tail < n &&
           (static_cast<unsigned char>(heard.bytes[n - 1 - tail]) & 0xC0) ==
               0x80)
      ++tail;
    if (tail < n &&
        static_cast<unsigned char>(heard.bytes[n - 1 - tail]) >= 0xC0)
      n -= tail + 1;
  }
  const char *bytes = heard.bytes;
  while (n > 0 && (*bytes == '\r' || *bytes == '\n')) {
    ++bytes;
    --n;
  }
  if (n == 0) return;
  if (text->length() > 0) *text << L"\r\n\r\n";
  const int size = static_cast<int>(n);
  const UINT page = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes,
                                        size, nullptr, 0) > 0
                        ? CP_UTF8
                        : CP_OEMCP;
  // No code page makes more than one UTF-16 unit of a byte.
  const unsigned at = text->length();
  const int made =
      MultiByteToWideChar(page, 0, bytes, size, text->buffer() + at,
                          static_cast<int>(text->capacity() - 1 - at));
  unsigned length = at + (made > 0 ? static_cast<unsigned>(made) : 0);
  while (length > 0 && IsLineEnd(text->text()[length - 1])) --length;
  text->Adopt(length);
  if (heard.cut) *text << L"\r\n\x2026";
}

// True where the starter's own handle for a stream is a file or a pipe (a
// script's redirection), which the program is given as it is.
bool Redirected(DWORD which) {
  const HANDLE own = GetStdHandle(which);
  if (own == nullptr || own == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(own);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// An inheritable copy of the starter's own handle for a stream.
HANDLE Inherited(DWORD which) {
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(which),
                       GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// The NUL device, inheritable: the program never meets a missing handle or
// a console it is not attached to.
HANDLE Nothing(DWORD access) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

// A pipe whose writing end, inheritable, goes to the program; the reading
// end, the starter's alone, goes to *heard. The writing end, or null.
HANDLE Listened(Heard *heard) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return nullptr;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  heard->pipe = read;
  return write;
}

// The program's handle for a stream: the starter's own where that is a
// redirection, else a pipe to the starter (or, where none is to be had,
// the NUL device).
HANDLE Stream(DWORD which, Heard *heard) {
  HANDLE handle = Redirected(which) ? Inherited(which) : Listened(heard);
  return handle != nullptr ? handle : Nothing(GENERIC_WRITE);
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
  MessageBoxW(nullptr, text.text(), kCaption, MB_OK | MB_ICONSTOP);
  return kCannotStart;
}

// A job that ends whatever is in it once its last handle closes, which the
// system does when the starter ends, however it ends; null where none is
// to be had.
HANDLE KillOnCloseJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                               sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// True where the starter runs in a job that lets what it starts leave it.
bool MayBreakAway() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  return QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation,
                                   &limits, sizeof limits, nullptr) &&
         (limits.BasicLimitInformation.LimitFlags &
          JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

Text program, command, said;
Heard out_heard, err_heard;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  support::LoadDllsFromSystem32Only();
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
  // The full path goes in lpApplicationName only: the line is the
  // program's bare name, no longer than the starter's own, and the
  // arguments as given, so that any line the program takes gets through.
  command << kProgram;
  const wchar_t *arguments = support::CommandTail(GetCommandLineW());
  if (*arguments != L'\0') command << L" " << arguments;
  if (program.cut_short() || command.cut_short())
    return static_cast<int>(Fail(program.text(), ERROR_FILENAME_EXCED_RANGE));

  Handle in(Redirected(STD_INPUT_HANDLE) ? Inherited(STD_INPUT_HANDLE)
                                         : nullptr);
  if (in.get() == nullptr) in.Reset(Nothing(GENERIC_READ));
  Handle out(Stream(STD_OUTPUT_HANDLE, &out_heard));
  Handle err(Stream(STD_ERROR_HANDLE, &err_heard));
  Handle out_pipe(out_heard.pipe);
  Handle err_pipe(err_heard.pipe);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out.get();
  startup.hStdError = err.get();
  // Detached: no console is made for it, so none can show, whatever the
  // user's default terminal. Suspended until it is in the job, so that no
  // part of it runs untied.
  const DWORD flags = DETACHED_PROCESS | CREATE_SUSPENDED;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.text(), command.buffer(), nullptr, nullptr, TRUE,
                      flags, nullptr, nullptr, &startup, &process))
    return static_cast<int>(Fail(program.text(), GetLastError()));
  Handle thread(process.hThread);
  Handle child(process.hProcess);
  Handle job(KillOnCloseJob());
  if (job.get() != nullptr &&
      !AssignProcessToJobObject(job.get(), child.get())) {
    // A job of the starter's own that takes no job within it (Windows 7)
    // may still let the program leave it: started again outside, before
    // it has run at all, it can be tied to the starter. Else it runs
    // untied.
    PROCESS_INFORMATION again = {};
    if (MayBreakAway() &&
        CreateProcessW(program.text(), command.buffer(), nullptr, nullptr, TRUE,
                       flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr,
                       &startup, &again)) {
      TerminateProcess(child.get(), kCannotStart);
      thread.Reset(again.hThread);
      child.Reset(again.hProcess);
      process = again;
      if (!AssignProcessToJobObject(job.get(), child.get())) job.Reset();
    } else {
      job.Reset();
    }
  }
  // Only the program may hold the writing ends: the pipes end with it.
  out.Reset();
  err.Reset();
  // The box asks to come to the front; the right to do so is the
  // starter's, given by the shell that started it.
  AllowSetForegroundWindow(process.dwProcessId);
  ResumeThread(thread.get());

  // Both pipes at once, one on a thread of its own: a program that fills
  // one while the starter waits on the other would wait for ever.
  Handle listener(err_heard.pipe != nullptr
                      ? CreateThread(nullptr, 0, Listen, &err_heard, 0, nullptr)
                      : nullptr);
  if (out_heard.pipe != nullptr) Listen(&out_heard);
  if (listener.get() != nullptr)
    WaitForSingleObject(listener.get(), INFINITE);
  else if (err_heard.pipe != nullptr)
    Listen(&err_heard);
  WaitForSingleObject(child.get(), INFINITE);
  DWORD status = kCannotStart;
  GetExitCodeProcess(child.get(), &status);

  Decode(out_heard, &said);
  Decode(err_heard, &said);
  if (said.length() > 0)
    MessageBoxW(nullptr, said.text(), kCaption,
                MB_OK | MB_SETFOREGROUND |
                    (status != 0 ? MB_ICONERROR : MB_ICONINFORMATION));
  return static_cast<int>(status);
}
