#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <utility>

#include "platform/platform.h"

namespace platform {

void InitProcess() { signal(SIGPIPE, SIG_IGN); }

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

std::string ProgramPath(int* error) {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n < 0) {
      *error = errno;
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

int File::Open(const std::string& path) {
  Close();
  // Not blocking: opening a FIFO for reading would wait for a writer.
  File opened;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  opened.handle_ = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) return errno;
  // The file is read twice, front to back: only a regular file can be. A
  // directory fails only later, and obscurely; a pipe or a device would not
  // read the same twice, or never end.
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // O_NONBLOCK may stay: reads of a regular file never block on it.
  *this = std::move(opened);
  return 0;
}

int File::Read(char* buf, std::size_t cap, std::size_t* got) {
  for (;;) {
    const ssize_t n = read(static_cast<int>(handle_), buf, cap);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno != EINTR) {
      *got = 0;
      return errno;
    }
  }
}

void File::Close() {
  if (handle_ != kClosed) close(static_cast<int>(handle_));
  handle_ = kClosed;
}

int WriteStdout(const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(STDOUT_FILENO, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      // A parent may hand over a non-blocking descriptor: full is not
      // failed.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd out = {STDOUT_FILENO, POLLOUT, 0};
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

bool StdoutIsCharDevice() {
  struct stat st;
  return fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode);
}

void WriteStderr(const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = write(STDERR_FILENO, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

void EndProcessNow(int status) { _exit(status); }

}  // namespace platform
