#pragma once

#include <string>

#include "present/writer.h"

namespace present {

/// Writes the saying with each "|" turned into a line end, then one line
/// end. Consumes saying.
void PresentOnConsole(std::string& saying, ConsoleWriter& out);

}  // namespace present
