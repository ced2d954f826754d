// A POSIX descriptor that is closed when it goes.
#pragma once

#include <unistd.h>

#include <vector>

#include "support/owner.h"

namespace support {

struct FdTraits {
  using Value = int;
  static int None() { return -1; }
  static bool Valid(int fd) { return fd >= 0; }
  static void Close(int fd) { close(fd); }
};

using Fd = Owner<FdTraits>;

/// The open descriptors from first up that an exec would pass on (no
/// close-on-exec), as /proc/self/fd lists them; where /proc is not there,
/// each number up to the process's limit (at most 65536) is asked.
/// Closing them takes the place of close_range and of posix_spawn's
/// closefrom, which glibc 2.31 lacks.
std::vector<int> InheritableFrom(int first);

}  // namespace support
