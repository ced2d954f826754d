// The program's entry, and the one place where the OS's services are wired
// into a run.
#include <new>

#include "driver/help.h"
#include "driver/messages.h"
#include "driver/run.h"
#include "platform/box/box.h"
#include "platform/platform.h"
#include "platform/thread.h"

int main(int argc, char** argv) {
  platform::InitProcess();
  driver::World world{
      .program_path = platform::ProgramPath,
      .user_folders = platform::UserFolders,
      .files = platform::Files(),
      .seed =
          [] {
            return driver::MixSeed(platform::MsSinceMidnightUtc(),
                                   platform::ProcessId(),
                                   platform::FineTicks());
          },
      .usable_cpus = platform::UsableCpus,
      .new_box = [] { return platform::NewSystemBox(); },
      .threads = platform::SystemThreads,
      .ticks = platform::Ticks(),
      .out = platform::Stdout(),
      .err = platform::Stderr(),
      .end_now = platform::EndProcessNow,
#ifdef SAGELOT_LIBC_LINKED_IN
      .help_licence_line = driver::kLibcLicenceLine,
#else
      .help_licence_line = {},
#endif
  };
  try {
    return driver::Run(platform::Arguments(argc, argv), world);
  } catch (const std::bad_alloc&) {
    // Everything the run held is given back by now.
    driver::ReportOutOfMemory(world.err);
    return 1;
  }
}
