#pragma once

#include <string>
#include <vector>

#include "driver/world.h"

namespace driver {

/// The whole run for the given arguments (the program's name not
/// included), in `world`. Returns the exit status: 0 after a saying or the
/// help page, 1 when the sayings file cannot be used, a timeout is bad or
/// output was lost.
int Run(const std::vector<std::string>& args, World& world);

}  // namespace driver
