#include <new>

#include "driver/messages.h"
#include "driver/run.h"
#include "driver/world.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::InitProcess();
  driver::World world = driver::OsWorld();
  try {
    return driver::Run(platform::Arguments(argc, argv), world);
  } catch (const std::bad_alloc&) {
    // Everything the run held is given back by now.
    driver::ReportOutOfMemory(world.err);
    return 1;
  }
}
