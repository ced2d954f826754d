#include "driver/messages.h"

#include "platform/platform.h"

namespace driver {
namespace {

using platform::kLineEnd;

void Stderr(present::Sink& err, std::string_view german,
            std::string_view english) {
  std::string text;
  text.append("Sagelot32: ").append(german).append(kLineEnd);
  text.append("Sagelot32: ").append(english).append(kLineEnd);
  err.Write(text.data(), text.size());
}

// Paths and the system's texts are shown in the console's encoding.
std::string ShownError(int code) {
  return platform::ForDisplay(platform::ErrorMessage(code));
}

std::string Call(std::string_view call, std::string_view path, int code) {
  std::string text(call);
  text.append("(").append(platform::ForDisplay(path)).append("): ");
  text.append(ShownError(code));
  return text;
}

}  // namespace

void ReportOpenFailure(present::LineWriter& out, std::string_view path,
                       int code) {
  const std::string shown = platform::ForDisplay(path);
  out.Text("--");
  out.EndLine();
  out.Text("Problem mit der Sagelots-Textdatei \"");
  out.Text(shown);
  out.Text("\".");
  out.EndLine();
  out.Text("Fehler: ");
  out.Int(code);
  out.EndLine();
  out.Text("Problem with Sagelot");
  out.Char('\'');
  out.Text("s-textfile \"");
  out.Text(shown);
  out.Text("\".");
  out.EndLine();
  out.Text("Error: ");
  out.Int(code);
  out.EndLine();
  out.EndLine();
}

void ReportBadTimeout(present::Sink& err, std::string_view argument) {
  std::string arg(argument);
  Stderr(err,
         "Ungueltige Anzeigedauer \"" + arg +
             "\": erlaubt sind 0 bis 65 Sekunden, z. B. -to:10.",
         "invalid timeout \"" + arg +
             "\": the range is 0 to 65 seconds, e.g. -to:10.");
}

void ReportReadFailure(present::Sink& err, const sayings::ReadFailure& failure,
                       std::string_view path) {
  using Kind = sayings::ReadFailure::Kind;
  switch (failure.kind) {
    case Kind::kReopen: {
      const std::string detail = Call("open", path, failure.code);
      Stderr(err, "Die Spruchdatei liess sich nicht wieder oeffnen: " + detail,
             "could not open the sayings file again: " + detail);
      return;
    }
    case Kind::kRead: {
      const std::string detail = Call("read", path, failure.code);
      Stderr(err, "Die Spruchdatei liess sich nicht lesen: " + detail,
             "could not read the sayings file: " + detail);
      return;
    }
    case Kind::kChanged: {
      const std::string p = platform::ForDisplay(path);
      Stderr(err, "Die Spruchdatei \"" + p + "\" wurde beim Lesen verkuerzt.",
             "the sayings file \"" + p + "\" got shorter while it was read.");
      return;
    }
    case Kind::kNone:
      return;
  }
}

void ReportWriteFailure(present::Sink& err, int code) {
  const std::string detail = "write(stdout): " + ShownError(code);
  Stderr(err, "Die Ausgabe liess sich nicht schreiben: " + detail,
         "could not write the output: " + detail);
}

void ReportNoProgramPath(present::Sink& err, int code) {
  const std::string detail = ShownError(code);
  Stderr(err, "Der Pfad des Programms ist unbekannt: " + detail,
         "cannot find the program's own path: " + detail);
}

void ReportNoBox(present::Sink& err, const present::BoxReport& report) {
  using Trouble = present::BoxTrouble;
  const std::string n = std::to_string(report.detail);
  // An end reads differently once the box was on the screen.
  const auto box_end = [&](std::string_view german, std::string_view english) {
    const bool gone = report.came_up;
    Stderr(
        err,
        std::string(gone ? "Meldungsfenster weg: " : "Kein Meldungsfenster: ")
            .append(german),
        std::string(gone ? "message box gone: " : "no message box: ")
            .append(english));
  };
  const auto helper = [&](std::string_view german, std::string_view english) {
    box_end(std::string("das Hilfsprogramm sagelot32-box ").append(german),
            std::string("the box's helper sagelot32-box ").append(english));
  };
  switch (report.trouble) {
    case Trouble::kNone:
      return;
    case Trouble::kNoDisplayNamed:
      Stderr(err,
             "Kein Meldungsfenster: keine Anzeige angegeben (weder DISPLAY "
             "noch WAYLAND_DISPLAY).",
             "no message box: no display is named (neither DISPLAY nor "
             "WAYLAND_DISPLAY is set).");
      return;
    case Trouble::kNoDisplay:
      Stderr(err, "Kein Meldungsfenster: keine Anzeige gefunden (DISPLAY).",
             "no message box: no display found (DISPLAY).");
      return;
    case Trouble::kNoCompositor:
      Stderr(err,
             "Kein Meldungsfenster: keine Anzeige gefunden (WAYLAND_DISPLAY).",
             "no message box: no display found (WAYLAND_DISPLAY).");
      return;
    case Trouble::kNoDisplayEither:
      Stderr(err,
             "Kein Meldungsfenster: keine Anzeige gefunden (WAYLAND_DISPLAY, "
             "DISPLAY).",
             "no message box: no display found (WAYLAND_DISPLAY, DISPLAY).");
      return;
    case Trouble::kNoLibrary:
      Stderr(err, "Kein Meldungsfenster: die X-Bibliothek libX11 fehlt.",
             "no message box: the X library libX11 is missing.");
      return;
    case Trouble::kNoToolkit:
      Stderr(err,
             "Kein Meldungsfenster: GTK 3 (libgtk-3.so.0) fehlt, und keine "
             "X-Anzeige ist angegeben.",
             "no message box: GTK 3 (libgtk-3.so.0) is missing, and no X "
             "display is named.");
      return;
    case Trouble::kNotAnswering:
      Stderr(err, "Kein Meldungsfenster: die Anzeige antwortet nicht.",
             "no message box: the display does not answer.");
      return;
    case Trouble::kNotInTime:
      Stderr(err,
             "Kein Meldungsfenster: es kam nicht rechtzeitig auf den "
             "Bildschirm.",
             "no message box: the box did not come up within the time.");
      return;
    case Trouble::kRefused:
      Stderr(err,
             "Kein Meldungsfenster: die Anzeige hat die Verbindung abgelehnt.",
             "no message box: the display refused the connection.");
      return;
    case Trouble::kNeverShown:
      Stderr(err, "Kein Meldungsfenster: es kam nie auf den Bildschirm.",
             "no message box: the box never came up on the screen.");
      return;
    case Trouble::kConnectionLost:
      box_end("die Verbindung zur Anzeige ist abgerissen.",
              "the connection to the display was lost.");
      return;
    case Trouble::kHelperMissing:
      Stderr(err,
             "Kein Meldungsfenster: das Hilfsprogramm sagelot32-box fehlt "
             "neben dem Programm.",
             "no message box: the box's helper sagelot32-box is missing "
             "beside the program.");
      return;
    case Trouble::kHelperFailed: {
      const std::string why = ShownError(report.detail);
      helper("liess sich nicht starten: " + why + ".",
             "could not start: " + why + ".");
      return;
    }
    case Trouble::kHelperSignal:
      helper("endete mit Signal " + n + ".", "ended with signal " + n + ".");
      return;
    case Trouble::kHelperExit:
      helper("endete mit Status " + n + ".", "ended with status " + n + ".");
      return;
    case Trouble::kHelperWrong:
      helper("gab eine falsche Antwort.", "gave a wrong answer.");
      return;
    case Trouble::kSystemCall: {
      // Named as the call it is: a fault of the program's own machine, not
      // of the window system.
      const std::string what =
          std::string(report.call != nullptr ? report.call : "?") + ": " +
          ShownError(report.detail) + ".";
      box_end(what, what);
      return;
    }
    case Trouble::kNoThread:
      Stderr(err, "Kein Meldungsfenster: das System gab ihm keinen Thread.",
             "no message box: the system gave it no thread.");
      return;
    case Trouble::kOther:
      Stderr(err, "Kein Meldungsfenster: das Fenstersystem hat es abgelehnt.",
             "no message box: the window system refused it.");
      return;
  }
}

void ReportOutOfMemory(present::Sink& err) {
  // In pieces: there may be no memory for building a text.
  for (const std::string_view piece :
       {std::string_view("Sagelot32: Nicht genug Arbeitsspeicher."), kLineEnd,
        std::string_view("Sagelot32: out of memory."), kLineEnd}) {
    err.Write(piece.data(), piece.size());
  }
}

}  // namespace driver
