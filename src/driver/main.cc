#include "driver/run.h"
#include "driver/world.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  platform::InitProcess();
  driver::World world = driver::OsWorld();
  return driver::Run(platform::Arguments(argc, argv), world);
}
