#include "driver/world.h"

#include "platform/box/box.h"
#include "platform/platform.h"

namespace driver {
namespace {

class Stderr : public present::Sink {
 public:
  int Write(const char* data, std::size_t n) override {
    platform::WriteStderr(data, n);
    return 0;
  }
  bool IsConsole() const override { return false; }
};

}  // namespace

World OsWorld() {
  static Stderr err;
  return World{
      .program_path = platform::ProgramPath,
      .files = sayings::OsFileSystem(),
      .seed = [] { return std::uint64_t{platform::MsSinceMidnightUtc()}; },
      .new_box = platform::NewSystemBox,
      .ticks = present::OsTicks(),
      .out = present::StdoutSink(),
      .err = err,
  };
}

}  // namespace driver
