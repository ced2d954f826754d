// A POSIX descriptor that is closed when it goes.
#pragma once

#include <unistd.h>

#include <vector>

namespace support {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }

  /// Closes the one held, if any, and holds fd.
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  /// Hands the descriptor over without closing it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

/// The open descriptors from first up that an exec would pass on (no
/// close-on-exec), as /proc/self/fd lists them; where /proc is not there,
/// each number up to the process's limit (at most 65536) is asked.
/// Closing them takes the place of close_range and of posix_spawn's
/// closefrom, which glibc 2.31 lacks.
std::vector<int> InheritableFrom(int first);

}  // namespace support
