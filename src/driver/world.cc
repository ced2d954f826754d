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

// MurmurHash3's finaliser: a one-to-one map in which every input bit moves
// every output bit.
std::uint64_t Scatter(std::uint64_t z) {
  z = (z ^ (z >> 33)) * 0xff51afd7ed558ccdu;
  z = (z ^ (z >> 33)) * 0xc4ceb9fe1a85ec53u;
  return z ^ (z >> 33);
}

}  // namespace

std::uint64_t MixSeed(std::uint32_t ms_since_midnight, std::uint32_t process_id,
                      std::uint64_t fine_ticks) {
  // One to one in each input while the others stay: two runs that differ in
  // any of them never share a seed.
  return Scatter(Scatter(Scatter(ms_since_midnight) ^ process_id) ^ fine_ticks);
}

World OsWorld() {
  static Stderr err;
  return World{
      .program_path = platform::ProgramPath,
      .files = sayings::OsFileSystem(),
      .seed =
          [] {
            return MixSeed(platform::MsSinceMidnightUtc(),
                           platform::ProcessId(), platform::FineTicks());
          },
      .new_box = platform::NewSystemBox,
      .ticks = present::OsTicks(),
      .out = present::StdoutSink(),
      .err = err,
  };
}

}  // namespace driver
