#include "driver/help.h"

namespace driver {
namespace {

// One entry a line; the contact line between the two halves is put together
// in ShowHelp.
constexpr std::string_view kPageTop[] = {
    "",
    "Sagelot32",
    "--",
    "",
    "* Syntax: Sagelot32 [-mb] [-to:s] [-?]",
    "-?\tShows this help-page",
    "\tGibt diese Hilfe aus",
    "-mb\tPuts the sagelot into a Windows-messagebox",
    "\tGibt den Spruch in einer Windows-Messagebox aus",
    "-to:s\tTimeout for the sagelot in seconds, range: 0-60 s, default value: "
    "0",
    "\tDauer der Anzeige in Sekunden, Bereich: 0-60 s, Standardwert: 0",
    "",
    "* Description / Beschreibung:",
    "+ This small program chooses a sagelot from a textfile and writes",
    "it to standard-output (except \"-mb\" is used).",
    "It expects the ASCII/OEM-file with the same name as the program",
    "in the program's directory.",
    "+ Dieses Programm zeigt einen dummen Spruch aus einer Textdatei an",
    "und schreibt diesen auf die Standardausgabe (es sei denn, dass \"-mb\"",
    "angegeben wurde).",
    "Es erwartet diese ASCII/OEM-Datei gleichen Namens im Ordner des "
    "Programms.",
    "",
    "* About  / Ueber",
    "+ Sagelot32 is written and maintained by the Sagelot32 project. You can "
    "use it for free",
    "- see \"Sagelot32en.txt\" for details.",
    "+ Sagelot32 wird vom Sagelot32-Projekt geschrieben und gepflegt. Die "
    "Benutzung des",
    "Programms ist kostenlos - lesen Sie bitte die Textdatei "
    "\"Sagelot32de.txt\".",
    "",
    "(c) 2026 the Sagelot32 project",
};

constexpr std::string_view kPageBottom[] = {
    "",
    "--",
    "+ Type \"sagelot32 -? | more\" to read this information page-wise.",
    "+ Geben Sie \"sagelot32 -? | more\" ein, um diese Informationen",
    "seitenweise lesen zu koennen.",
};

}  // namespace

void ShowHelp(present::LineWriter& out, std::string_view licence_line) {
  for (const std::string_view line : kPageTop) {
    out.Text(line);
    out.EndLine();
  }
  out.Text("eMail: ");
  out.Text(kContactAddress);
  out.EndLine();
  for (const std::string_view line : kPageBottom) {
    out.Text(line);
    out.EndLine();
  }
  if (!licence_line.empty()) {
    out.Text(licence_line);
    out.EndLine();
  }
}

}  // namespace driver
