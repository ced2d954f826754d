// The run: everything a run takes from outside the program, and the main
// sequence over it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "present/box.h"
#include "present/console.h"
#include "sayings/reader.h"
#include "sayings/sayings_file.h"

namespace platform {
class Threads;
}

namespace driver {

/// Everything a run takes from outside the program. main builds it from the
/// OS; tests build it from fakes that can fail wherever the OS can.
struct World {
  /// The running program's own full path; empty, with *error set to the
  /// OS's code, when it cannot be found out.
  std::function<std::string(int* error)> program_path;
  /// Where the system keeps the user's own files, asked once a run; the
  /// user's own sayings there come before those beside the program. None
  /// where it is empty.
  std::function<sayings::UserFolders()> user_folders = {};
  /// Where the sayings file is opened: once to count, once to read.
  sayings::FileSystem& files;
  /// The draw's seed, taken once a run, after the first open succeeded.
  std::function<std::uint64_t()> seed;
  /// How many threads may count a large file; asked only for one.
  unsigned (*usable_cpus)();
  /// The box of a "-mb" run, asked for only when a saying is to be shown.
  std::function<std::unique_ptr<present::Box>()> new_box;
  /// Where the box's thread comes from; asked only for a box.
  std::function<platform::Threads&()> threads;
  /// The clock of the timed wait.
  present::TickSource& ticks;
  /// Standard output: the saying, the help page, the sayings file's report.
  present::Sink& out;
  /// Standard error: every other message. Its failures are not reported.
  present::Sink& err;
  /// Ends the process with the status at once, without destructors: for a
  /// box thread that is stuck and still uses the run's objects.
  void (*end_now)(int status);
  /// The help page's last line, after its own 35: set in a program that
  /// carries a library whose licence asks for it; empty in the others.
  std::string_view help_licence_line;
};

/// The draw's seed from the milliseconds since midnight, with what tells
/// two runs in the same millisecond apart: the process id and a fine clock.
/// Every input moves every bit of the seed.
std::uint64_t MixSeed(std::uint32_t ms_since_midnight, std::uint32_t process_id,
                      std::uint64_t fine_ticks);

/// The whole run for the given arguments (the program's name not
/// included), in `world`. Returns the exit status: 0 after a saying or the
/// help page, 1 when the sayings file cannot be used, a timeout is bad or
/// output was lost. Throws std::bad_alloc when memory runs out.
int Run(const std::vector<std::string>& args, World& world);

}  // namespace driver
