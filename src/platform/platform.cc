// What the OS's side of the seams shares on every system: the file system
// and the clock on top of File and TickCount.
#include "platform/platform.h"

#include <chrono>
#include <memory>
#include <thread>

#include "platform/thread.h"

namespace platform {
namespace {

class SystemFiles : public sayings::FileSystem {
 public:
  int Open(const std::string& path,
           std::unique_ptr<sayings::ByteSource>* file) override {
    auto opened = std::make_unique<File>();
    if (const int err = opened->Open(path)) return err;
    *file = std::move(opened);
    return 0;
  }
};

class SystemTicks : public present::TickSource {
 public:
  std::uint32_t Now() override { return TickCount(); }

  void Sleep(std::uint32_t ms, Event* wake) override {
    if (wake != nullptr) {
      wake->Wait(ms);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }
};

}  // namespace

sayings::FileSystem& Files() {
  static SystemFiles files;
  return files;
}

present::TickSource& Ticks() {
  static SystemTicks ticks;
  return ticks;
}

}  // namespace platform
