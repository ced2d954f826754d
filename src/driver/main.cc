#include <new>

#include "driver/messages.h"
#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::InitProcess();
  try {
    return driver::Run(platform::Arguments(argc, argv));
  } catch (const std::bad_alloc&) {
    // Everything the run held is given back by now.
    driver::ReportOutOfMemory();
    return 1;
  }
}
