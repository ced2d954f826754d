// The operating-system services the program uses, in its own words, and the
// OS's side of the seams the rest of the program is written against:
// standard output and error as sinks, the tick counter, the sayings file as
// a byte source. One implementation per OS (platform-posix.cc,
// platform-win32.cc); only driver/main.cc wires them into a run, and nothing
// but the files of this folder includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "present/console.h"
#include "sayings/reader.h"
#include "sayings/sayings_file.h"

namespace platform {

#ifdef _WIN32
inline constexpr bool kWindows = true;
/// How the program's lines end, on standard output and error alike: as the
/// system's own tools end theirs.
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr bool kWindows = false;
inline constexpr std::string_view kLineEnd = "\n";
#endif

/// Prepares the process: on POSIX a write to a closed pipe must come back as
/// an error (EPIPE) instead of killing the program silently, and the box's
/// helper must stay ours to collect (SIGCHLD as a new program has it). On
/// Windows DLLs loaded by name come from System32 only. The run's first
/// call.
void InitProcess();

/// The program's arguments, its own name not included. On Windows they are
/// split from the raw command line by SplitCommandLine; elsewhere argv.
std::vector<std::string> Arguments(int argc, char** argv);

/// The running program's own full path: on Windows from the wide name, as
/// WTF-8 (platform/wtf8.h), so that any folder name survives; elsewhere the
/// bytes the OS gives. On failure returns an empty string and sets *error to
/// the OS's code.
std::string ProgramPath(int* error);

/// The OS's text for an error code, without a trailing line end, in the
/// program's own encoding (as ProgramPath). On Windows in English where the
/// system has it, else in the system's language.
std::string ErrorMessage(int code);

/// text in the program's own encoding (as ProgramPath) as standard output
/// shows it: on Windows in the console's code page, or the OEM code page
/// where output is no console, with one '?' for each character that code
/// page cannot spell; elsewhere unchanged.
std::string ForDisplay(std::string_view text);

/// The folders the environment names for the user's own settings
/// (XDG_CONFIG_HOME and HOME); none on Windows.
sayings::UserFolders UserFolders();

/// True for the code of an open that found nothing by the name: the file,
/// or a folder on its way, is not there.
bool IsNoSuchFile(int code);

/// True for the code of a write to a pipe whose reader has closed it
/// (EPIPE; ERROR_NO_DATA on Windows, and the codes Wine gives there).
bool IsClosedPipe(int code);

/// Milliseconds since an arbitrary start, wrapping at 2^32.
std::uint32_t TickCount();

/// Milliseconds since midnight UTC, 0 to 86,399,999.
std::uint32_t MsSinceMidnightUtc();

/// The id of this process.
std::uint32_t ProcessId();

/// The finest clock the OS has (nanoseconds; performance-counter ticks on
/// Windows), since an arbitrary start.
std::uint64_t FineTicks();

/// A file opened for reading only, with read sharing only where the OS knows
/// sharing modes: the sayings source's bytes. Closes itself.
class File final : public sayings::ByteSource {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kClosed;
  }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = kClosed;
    }
    return *this;
  }
  ~File() { Close(); }

  /// Opens an existing file; a directory does not open. path is in the
  /// program's own encoding (as ProgramPath), and on Windows of any length.
  /// Returns 0 or the OS's error code.
  int Open(const std::string& path);

  /// Reads up to cap bytes from the given offset, leaving no position
  /// behind that a later call depends on; calls from several threads at once
  /// are safe. *got is 0 at or past the end of the file. Returns 0 or the
  /// OS's error code.
  int ReadAt(std::uint64_t offset, char* buf, std::size_t cap,
             std::size_t* got) override;

  /// Fills *info for the open file. Returns 0 or the OS's error code.
  int Info(sayings::FileInfo* info) override;

  /// A handle of its own to the same file, on Windows, where reads through
  /// one synchronous handle queue behind each other; null elsewhere, and
  /// where none is to be had.
  std::unique_ptr<sayings::ByteSource> ForAnotherThread() override;

  /// Asks for large pages behind memory that is about to be filled, where
  /// the OS has them for the asking.
  void WillFill(char* memory, std::size_t n) override;

  /// Closes the file if it is open.
  void Close();

  bool is_open() const { return handle_ != kClosed; }
  /// The OS's own: a descriptor, or a HANDLE.
  std::intptr_t native_handle() const { return handle_; }

 private:
  // A descriptor or a HANDLE; -1 is no descriptor, and no file HANDLE either.
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

/// How many CPUs this process may run on (its affinity), at least 1.
unsigned UsableCpus();

/// Opens platform::Files.
sayings::FileSystem& Files();

/// Standard output: written whole, waiting while a non-blocking one is full.
present::Sink& Stdout();

/// Standard error: its failures have nowhere to go, and are not reported.
present::Sink& Stderr();

/// The OS's millisecond tick counter; its Sleep is a timed wait on the event.
present::TickSource& Ticks();

/// Ends the process with status at once, without destructors or exit
/// handlers: for a run that leaves a thread behind that still uses its
/// objects.
[[noreturn]] void EndProcessNow(int status);

}  // namespace platform
