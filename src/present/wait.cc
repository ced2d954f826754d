#include "present/wait.h"

#include "platform/platform.h"

namespace present {
namespace {

class OsTickSource : public TickSource {
 public:
  std::uint32_t Now() override { return platform::TickCount(); }
};

}  // namespace

TickSource& OsTicks() {
  static OsTickSource ticks;
  return ticks;
}

void WaitTimeout(std::uint32_t ms, TickSource& ticks,
                 const std::atomic<bool>* acknowledged) {
  const std::uint32_t start = ticks.Now();
  for (;;) {
    const std::uint32_t elapsed = ticks.Now() - start;
    if (elapsed > ms) return;
    if (acknowledged != nullptr && acknowledged->load()) return;
  }
}

}  // namespace present
