#include "support/fd-posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>

namespace support {

std::vector<int> InheritableFrom(int first) {
  std::vector<int> open;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      char* end = nullptr;
      const long fd = strtol(entry->d_name, &end, 10);
      if (*end == '\0' && end != entry->d_name && fd >= first && fd != own) {
        open.push_back(static_cast<int>(fd));
      }
    }
    closedir(dir);
  } else {
    rlimit limit{};
    rlim_t last = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) last = limit.rlim_cur;
    last = std::min<rlim_t>(last, 65536);
    for (rlim_t fd = static_cast<rlim_t>(std::max(first, 0)); fd < last; ++fd) {
      open.push_back(static_cast<int>(fd));
    }
  }
  std::vector<int> inheritable;
  for (const int fd : open) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) inheritable.push_back(fd);
  }
  std::sort(inheritable.begin(), inheritable.end());
  return inheritable;
}

}  // namespace support
