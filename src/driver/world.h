// Everything a run takes from outside the program. main builds it from the
// OS; tests build it from fakes that can fail wherever the OS can.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "present/box.h"
#include "present/wait.h"
#include "present/writer.h"
#include "sayings/sayings_file.h"

namespace driver {

struct World {
  /// The running program's own full path; empty, with *error set to the
  /// OS's code, when it cannot be found out.
  std::function<std::string(int* error)> program_path;
  /// Where the sayings file is opened: once to count, once to read.
  sayings::FileSystem& files;
  /// The draw's seed, taken once a run, after the first open succeeded.
  std::function<std::uint64_t()> seed;
  /// The box of a "-mb" run, asked for only when a saying is to be shown.
  std::function<std::unique_ptr<present::Box>()> new_box;
  /// The clock of the timed wait.
  present::TickSource& ticks;
  /// Standard output: the saying, the help page, the sayings file's report.
  present::Sink& out;
  /// Standard error: every other message. Its failures are not reported.
  present::Sink& err;
};

/// The world of this process: its path, files, clocks, box and streams.
World OsWorld();

/// The draw's seed from the milliseconds since midnight, with what tells
/// two runs in the same millisecond apart: the process id and a fine clock.
/// Every input moves every bit of the seed.
std::uint64_t MixSeed(std::uint32_t ms_since_midnight, std::uint32_t process_id,
                      std::uint64_t fine_ticks);

}  // namespace driver
