// A Windows HANDLE that is closed when it goes.
#pragma once

#include "support/owner.h"
#include "support/win32.h"

namespace support {

struct HandleTraits {
  using Value = HANDLE;
  static HANDLE None() { return nullptr; }
  // Some calls give INVALID_HANDLE_VALUE for none, others a null handle.
  static bool Valid(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
  }
  static void Close(HANDLE h) { CloseHandle(h); }
};

using Handle = Owner<HandleTraits>;

}  // namespace support
