// Everything the driver tells the user about failures. Reports for standard
// output go through the console writer; the rest goes to standard error, the
// sink `err`, German first, then English, as everywhere in the program.
#pragma once

#include <string>
#include <string_view>

#include "present/box.h"
#include "present/console.h"
#include "present/msgbox.h"
#include "sayings/sayings_file.h"

namespace driver {

/// The six-line report for a sayings file that does not open.
void ReportOpenFailure(present::LineWriter& out, std::string_view path,
                       int code);

/// A "-to:" argument whose value is no whole number of 0 to 65 seconds.
void ReportBadTimeout(present::Sink& err, std::string_view argument);

/// A failure after the sayings file was opened once.
void ReportReadFailure(present::Sink& err, const sayings::ReadFailure& failure,
                       std::string_view path);

/// Output that could not be written.
void ReportWriteFailure(present::Sink& err, int code);

/// The program's own path could not be found out.
void ReportNoProgramPath(present::Sink& err, int code);

/// Why no message box came up, or why it went away by itself.
void ReportNoBox(present::Sink& err, const present::BoxReport& report);

/// Memory ran out. Asks for none itself.
void ReportOutOfMemory(present::Sink& err);

}  // namespace driver
