// Loaded with LD_PRELOAD by the end-to-end tests: the C library gives the
// program no thread, as a process at its limit of threads or memory finds.
#include <errno.h>
#include <pthread.h>

extern "C" int pthread_create(pthread_t*, const pthread_attr_t*,
                              void* (*)(void*), void*) {
  return EAGAIN;
}
