#include "driver/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::InitProcess();
  return driver::Run(platform::Arguments(argc, argv));
}
