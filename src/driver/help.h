#pragma once

#include <string_view>

#include "present/console.h"

namespace driver {

/// Where users write to; packagers set their own address here.
inline constexpr std::string_view kContactAddress = "sagelot32@example.org";

/// The line that ends the help page of a program that carries the GNU C
/// Library linked in: its licence asks that the library's notice stand where
/// the program shows its own.
inline constexpr std::string_view kLibcLicenceLine =
    "+ Includes the GNU C Library (GNU LGPL 2.1+): see "
    "share/doc/sagelot32/NOTICES";

/// Writes the bilingual help page, 35 lines, and `licence_line` after them
/// unless it is empty. The caller ends the program.
void ShowHelp(present::LineWriter& out, std::string_view licence_line = {});

}  // namespace driver
