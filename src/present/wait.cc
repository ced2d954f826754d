#include "present/wait.h"

#include "platform/platform.h"

namespace present {
namespace {

class OsTickSource : public TickSource {
 public:
  std::uint32_t Now() override { return platform::TickCount(); }

  void Sleep(std::uint32_t ms, platform::Event* wake) override {
    if (wake != nullptr) {
      wake->Wait(ms);
      return;
    }
    // The console's wait: the same timed sleep, with nobody to cut it short.
    platform::Event never;
    never.Wait(ms);
  }
};

}  // namespace

TickSource& OsTicks() {
  static OsTickSource ticks;
  return ticks;
}

void WaitTimeout(std::uint32_t ms, TickSource& ticks,
                 platform::Event* acknowledged) {
  const std::uint32_t start = ticks.Now();
  for (;;) {
    const std::uint32_t elapsed = ticks.Now() - start;
    if (elapsed > ms) return;
    if (acknowledged != nullptr && acknowledged->IsSet()) return;
    // Up to the first reading that can show more than ms; a sleep that ends
    // early (or a coarse counter) only costs another pass.
    const std::uint64_t left = std::uint64_t{ms} - elapsed + 1;
    ticks.Sleep(
        left > 0xfffffffeu ? 0xfffffffeu : static_cast<std::uint32_t>(left),
        acknowledged);
  }
}

}  // namespace present
