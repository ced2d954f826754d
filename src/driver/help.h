#pragma once

#include <string_view>

#include "present/console.h"

namespace driver {

/// Where users write to; packagers set their own address here.
inline constexpr std::string_view kContactAddress = "sagelot32@example.org";

/// Writes the bilingual help page, 35 lines. The caller ends the program.
void ShowHelp(present::LineWriter& out);

}  // namespace driver
