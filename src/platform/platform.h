// The operating-system services the program uses, in its own words. One
// implementation per OS (platform-posix.cc, platform-win32.cc); nothing else
// in the program includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// Prepares the process: on POSIX a write to a closed pipe must come back as
/// an error (EPIPE) instead of killing the program silently.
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

/// Milliseconds since an arbitrary start, wrapping at 2^32.
std::uint32_t TickCount();

/// Milliseconds since midnight UTC, 0 to 86,399,999.
std::uint32_t MsSinceMidnightUtc();

/// The id of this process.
std::uint32_t ProcessId();

/// The finest clock the OS has (nanoseconds; performance-counter ticks on
/// Windows), since an arbitrary start.
std::uint64_t FineTicks();

/// What tells one version of a file from another: which file it is, its
/// size and the time of its last change.
struct FileInfo {
  std::uint64_t volume = 0;  // the device, or the volume's serial number
  std::uint64_t index = 0;   // the inode, or the file index
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // in the OS's own unit
  bool operator==(const FileInfo&) const = default;
};

/// A file opened for reading only, with read sharing only where the OS knows
/// sharing modes. Closes itself.
class File {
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
             std::size_t* got);

  /// Fills *info for the open file. Returns 0 or the OS's error code.
  int Info(FileInfo* info);

  /// Closes the file if it is open.
  void Close();

  bool is_open() const { return handle_ != kClosed; }

 private:
  // A descriptor or a HANDLE; -1 is no descriptor, and no file HANDLE either.
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
};

/// How many CPUs this process may run on (its affinity), at least 1.
unsigned UsableCpus();

/// Runs job(0) to job(n - 1) at the same time, job 0 on the calling thread
/// and each other on a thread of its own, and returns when all have
/// returned. A job that the OS gives no thread runs on the calling thread.
void RunConcurrently(std::size_t n,
                     const std::function<void(std::size_t)>& job);

/// Writes all n bytes to standard output, waiting while a non-blocking one
/// is full. Returns 0 or the OS's error code.
int WriteStdout(const char* data, std::size_t n);

/// True when standard output is a character device (a console or terminal).
bool StdoutIsCharDevice();

/// Writes to standard error; failures there have nowhere to go.
void WriteStderr(const char* data, std::size_t n);

/// Ends the process with status at once, without destructors or exit
/// handlers: for a run that leaves a thread behind that still uses its
/// objects.
[[noreturn]] void EndProcessNow(int status);

}  // namespace platform
