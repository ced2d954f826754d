#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace platform {

void InitProcess() {
  signal(SIGPIPE, SIG_IGN);
  // An ignored SIGCHLD, inherited from whoever started us, would have the
  // box's helper collected behind our back, its number free for another.
  signal(SIGCHLD, SIG_DFL);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

namespace {

// The program's path from the name it was started by, where /proc is not
// there to tell it (a root that holds only the program and its sayings):
// the name execve was given, with its links resolved, since the sayings lie
// beside the program and not beside a link to it.
std::string ProgramPathFromExecName(int* error) {
  const auto* name = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (name == nullptr) {
    *error = ENOENT;
    return {};
  }
  const std::unique_ptr<char, decltype(&free)> resolved(
      realpath(name, nullptr), &free);
  if (resolved == nullptr) {
    *error = errno;
    return {};
  }
  return resolved.get();
}

}  // namespace

std::string ProgramPath(int* error) {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) {
      const int err = errno;
      if (err == ENOENT) return ProgramPathFromExecName(error);
      *error = err;
      return {};
    }
    // A result that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(n) < path.size()) {
      path.resize(static_cast<std::size_t>(n));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ErrorMessage(int code) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return text;
}

std::string ForDisplay(std::string_view text) { return std::string(text); }

sayings::UserFolders UserFolders() {
  const auto get = [](const char* name) {
    const char* value = getenv(name);
    return std::string(value == nullptr ? "" : value);
  };
  return {.config_home = get("XDG_CONFIG_HOME"), .home = get("HOME")};
}

bool IsNoSuchFile(int code) { return code == ENOENT || code == ENOTDIR; }

bool IsClosedPipe(int code) { return code == EPIPE; }

std::uint32_t TickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

std::uint32_t MsSinceMidnightUtc() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  const auto day_ms = static_cast<std::uint64_t>(ts.tv_sec % 86400) * 1000u +
                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(day_ms);
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }

std::uint64_t FineTicks() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(ts.tv_nsec);
}

int File::Open(const std::string& path) {
  Close();
  // Not blocking: opening a FIFO for reading would wait for a writer.
  File opened;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  opened.handle_ = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  // The file is opened twice and read at offsets: only a regular file can
  // be. A directory fails only later, and obscurely; a pipe or a device
  // would not read the same twice, or never end.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // O_NONBLOCK may stay: reads of a regular file never block on it.
  *this = std::move(opened);
  return 0;
}

int File::ReadAt(std::uint64_t offset, char* buf, std::size_t cap,
                 std::size_t* got) {
  *got = 0;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return 0;
  for (;;) {
    const ssize_t n =
        pread(static_cast<int>(handle_), buf, cap, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int File::Info(sayings::FileInfo* info) {
  struct stat st;
  if (fstat(static_cast<int>(handle_), &st) != 0) return errno;
  info->volume = static_cast<std::uint64_t>(st.st_dev);
  info->index = static_cast<std::uint64_t>(st.st_ino);
  info->size = static_cast<std::uint64_t>(st.st_size);
  info->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                   st.st_mtim.tv_nsec;
  return 0;
}

// pread takes no position from the descriptor: threads read through one.
std::unique_ptr<sayings::ByteSource> File::ForAnotherThread() {
  return nullptr;
}

void File::WillFill(char* memory, std::size_t n) {
  // Fresh memory is otherwise filled a 4 KiB page fault at a time; where
  // transparent huge pages are to be had on request, one fault fills 2 MiB.
  constexpr std::size_t kWorthIt = 4 << 20;
  if (n < kWorthIt) return;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t last = (start + n) & ~(page - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

void File::Close() {
  if (handle_ != kClosed) close(static_cast<int>(handle_));
  handle_ = kClosed;
}

unsigned UsableCpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

namespace {

class Stream : public present::Sink {
 public:
  explicit Stream(int fd) : fd_(fd) {}

  int Write(const char* data, std::size_t n) override {
    while (n > 0) {
      const ssize_t w = write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        // A parent may hand over a non-blocking descriptor: full is not
        // failed.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          pollfd out = {fd_, POLLOUT, 0};
          if (poll(&out, 1, -1) < 0 && errno != EINTR) return errno;
          continue;
        }
        return errno;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return 0;
  }

  bool IsConsole() const override {
    struct stat st;
    return fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode);
  }

 private:
  const int fd_;
};

}  // namespace

present::Sink& Stdout() {
  static Stream out(STDOUT_FILENO);
  return out;
}

present::Sink& Stderr() {
  static Stream err(STDERR_FILENO);
  return err;
}

void EndProcessNow(int status) { _exit(status); }

}  // namespace platform
