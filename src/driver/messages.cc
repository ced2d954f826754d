#include "driver/messages.h"

#include "platform/platform.h"

namespace driver {
namespace {

void Stderr(std::string_view german, std::string_view english) {
  std::string text;
  text.append("Sagelot32: ").append(german).append("\n");
  text.append("Sagelot32: ").append(english).append("\n");
  platform::WriteStderr(text.data(), text.size());
}

std::string Call(std::string_view call, std::string_view path, int code) {
  std::string text(call);
  text.append("(").append(path).append("): ");
  text.append(platform::ErrorMessage(code));
  return text;
}

}  // namespace

void ReportOpenFailure(present::ConsoleWriter& out, std::string_view path,
                       int code) {
  out.Text("--");
  out.EndLine();
  out.Text("Problem mit der Sagelots-Textdatei \"");
  out.Text(path);
  out.Text("\".");
  out.EndLine();
  out.Text("Fehler: ");
  out.Int(code);
  out.EndLine();
  out.Text("Problem with Sagelot");
  out.Char('\'');
  out.Text("s-textfile \"");
  out.Text(path);
  out.Text("\".");
  out.EndLine();
  out.Text("Error: ");
  out.Int(code);
  out.EndLine();
  out.EndLine();
}

void ReportBadTimeout(std::string_view argument) {
  std::string arg(argument);
  Stderr("Ungueltige Anzeigedauer \"" + arg +
             "\": erlaubt sind 0 bis 65 Sekunden, z. B. -to:10.",
         "invalid timeout \"" + arg +
             "\": the range is 0 to 65 seconds, e.g. -to:10.");
}

void ReportReadFailure(const sayings::ReadFailure& failure,
                       std::string_view path) {
  using Kind = sayings::ReadFailure::Kind;
  switch (failure.kind) {
    case Kind::kReopen: {
      const std::string detail = Call("open", path, failure.code);
      Stderr("Die Spruchdatei liess sich nicht wieder oeffnen: " + detail,
             "could not open the sayings file again: " + detail);
      return;
    }
    case Kind::kRead: {
      const std::string detail = Call("read", path, failure.code);
      Stderr("Die Spruchdatei liess sich nicht lesen: " + detail,
             "could not read the sayings file: " + detail);
      return;
    }
    case Kind::kChanged: {
      const std::string p(path);
      Stderr("Die Spruchdatei \"" + p + "\" wurde beim Lesen verkuerzt.",
             "the sayings file \"" + p + "\" got shorter while it was read.");
      return;
    }
    case Kind::kNone:
      return;
  }
}

void ReportWriteFailure(int code) {
  const std::string detail = "write(stdout): " + platform::ErrorMessage(code);
  Stderr("Die Ausgabe liess sich nicht schreiben: " + detail,
         "could not write the output: " + detail);
}

void ReportNoProgramPath(int code) {
  const std::string detail = platform::ErrorMessage(code);
  Stderr("Der Pfad des Programms ist unbekannt: " + detail,
         "cannot find the program's own path: " + detail);
}

void ReportNoBox(platform::BoxTrouble why) {
  using Trouble = platform::BoxTrouble;
  switch (why) {
    case Trouble::kNone:
      return;
    case Trouble::kNoDisplay:
      Stderr("Kein Meldungsfenster: keine Anzeige gefunden (DISPLAY).",
             "no message box: no display found (DISPLAY).");
      return;
    case Trouble::kNoLibrary:
      Stderr("Kein Meldungsfenster: die X-Bibliothek libX11 fehlt.",
             "no message box: the X library libX11 is missing.");
      return;
    case Trouble::kNotAnswering:
      Stderr("Kein Meldungsfenster: die Anzeige antwortet nicht.",
             "no message box: the display does not answer.");
      return;
    case Trouble::kConnectionLost:
      Stderr("Meldungsfenster weg: die Verbindung zur Anzeige ist abgerissen.",
             "message box gone: the connection to the display was lost.");
      return;
    case Trouble::kOther:
      Stderr("Kein Meldungsfenster: das Fenstersystem hat es abgelehnt.",
             "no message box: the window system refused it.");
      return;
  }
}

void ReportOutOfMemory() {
  // A literal: there may be no memory for building a text.
  static const char kText[] =
      "Sagelot32: Nicht genug Arbeitsspeicher.\n"
      "Sagelot32: out of memory.\n";
  platform::WriteStderr(kText, sizeof kText - 1);
}

}  // namespace driver
