// What this compiler's static libstdc++ and libgcc take from a newer glibc
// than the one the release is built against (glibc 2.31, so that the
// packages run on Debian 11 and its peers). Each function is built only
// where the C library's headers lack it (CMake's checks set the macros);
// the program's own definitions are not exported, so on a newer glibc the
// C library keeps its own and these serve libstdc++ and libgcc alone.
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstddef>

extern "C" {

#ifndef SAGELOT_HAVE_LIBC_SINGLE_THREADED
// libstdc++ skips atomic operations while this is non-zero. glibc sets it
// while the process has one thread; never set, every count stays atomic,
// which is correct with any number of threads.
char __libc_single_threaded = 0;
#endif

#ifndef SAGELOT_HAVE_ARC4RANDOM
// std::random_device's "arc4random" source. The kernel's generator, as
// glibc's own arc4random uses; like it, the process ends when no random
// bytes are to be had at all.
uint32_t arc4random(void) {
  uint32_t value;
  unsigned char* at = reinterpret_cast<unsigned char*>(&value);
  size_t left = sizeof value;
  while (left > 0) {
    ssize_t got = getrandom(at, left, 0);
    if (got > 0) {
      at += got;
      left -= static_cast<size_t>(got);
    } else if (got < 0 && errno == ENOSYS) {
      // Kernels before 3.17.
      int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
      if (fd < 0) abort();
      while (left > 0) {
        ssize_t n = read(fd, at, left);
        if (n > 0) {
          at += n;
          left -= static_cast<size_t>(n);
        } else if (n == 0 || errno != EINTR) {
          abort();
        }
      }
      close(fd);
    } else if (got == 0 || errno != EINTR) {
      abort();
    }
  }
  return value;
}
#endif

#ifndef SAGELOT_HAVE_DL_FIND_OBJECT
// libgcc's unwinder finds the frame tables of the code that threw with
// this (glibc 2.35) and has no other way once it was built to use it. The
// same answer from the loader's list of loaded objects, as the unwinder
// found it before: the object whose loaded segments hold pc, and its
// PT_GNU_EH_FRAME. The layout is glibc's for x86-64 and arm64, which have
// no data base in it.
struct dl_find_object {
  unsigned long long int dlfo_flags;
  void* dlfo_map_start;
  void* dlfo_map_end;
  struct link_map* dlfo_link_map;
  void* dlfo_eh_frame;
  unsigned long long int __dlfo_reserved[7];
};

namespace {

struct Search {
  uintptr_t pc;
  dl_find_object* result;
  bool found;
};

int FindObject(dl_phdr_info* info, size_t, void* data) {
  Search* search = static_cast<Search*>(data);
  uintptr_t start = UINTPTR_MAX, end = 0;
  bool holds = false;
  void* eh_frame = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    uintptr_t from = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      uintptr_t to = from + segment.p_memsz;
      if (from < start) start = from;
      if (to > end) end = to;
      if (search->pc >= from && search->pc < to) holds = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      eh_frame = reinterpret_cast<void*>(from);
    }
  }
  if (!holds) return 0;
  *search->result = dl_find_object{};
  search->result->dlfo_map_start = reinterpret_cast<void*>(start);
  search->result->dlfo_map_end = reinterpret_cast<void*>(end);
  search->result->dlfo_eh_frame = eh_frame;
  search->found = true;
  return 1;
}

}  // namespace

int _dl_find_object(void* pc, dl_find_object* result) {
  Search search{reinterpret_cast<uintptr_t>(pc), result, false};
  dl_iterate_phdr(FindObject, &search);
  return search.found ? 0 : -1;
}
#endif

}  // extern "C"
