#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace support {

/// Splits a Windows command line into arguments the way the program's
/// runtime always has: blanks and control bytes (1 to 32) separate, a double
/// quote opens a piece that runs to the next one or to the end and may hold
/// blanks, quotes are dropped, backslashes are ordinary bytes, and pairs of
/// quotes at the start of an argument are skipped, so "" alone is no argument.
/// The first argument, the program's own name, is not returned.
std::vector<std::string> SplitCommandLine(std::string_view line);

}  // namespace support
