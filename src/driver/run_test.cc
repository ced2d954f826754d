#include "driver/run.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "driver/fake_world.h"
#include "driver/help.h"
#include "platform/platform.h"
#include "sayings/sayings_file.h"

namespace driver {
namespace {

// Codes a stream may fail with; the numbers are POSIX's, but any code will
// do: the run passes it on to the OS's text for it.
constexpr int kIoError = 5;
constexpr int kBadHandle = 9;
constexpr int kNoSpace = 28;
// Counts as a closed pipe on Linux, where the run then ends quietly; on Windows the same number is
// reported as a failed write.
constexpr int kBrokenPipe = 32;
// Windows's own codes for what its calls report.
constexpr int kInvalidHandle = 6;  // WriteFile: no standard output
constexpr int kNotEnoughMemory = 8;
constexpr int kLockViolation = 33;  // ReadFile: a locked region
constexpr int kNetNameDeleted = 64;
// The reverse of kBrokenPipe: a closed pipe on Windows, an ordinary failure on Linux.
constexpr int kPipeClosing = 232;       // WriteFile: ERROR_NO_DATA
constexpr int kPipeNotConnected = 233;  // Wine's WriteFile, the same case

// The message for a failed write, where the system does not take the code
// for a pipe closed by its reader: such a run ends quietly, as the
// system's own tools do.
std::string WriteFailedUnlessClosedPipe(int code, bool closed_pipe_here);

// Negative, so it cannot be mistaken for a wait in milliseconds. It asks for more than a wait of 0
// ms: the clock must not be read even once.
constexpr int kNoWait = -1;

// Four sayings but five lines of output in all, since the bar breaks the second one in two:
// "two|2" is drawn as a whole and printed as "two" and "2".
constexpr char kFour[] = "one\r\ntwo|2\r\nthree\r\nfour\r\n";

// How standard output behaves in a row. The kind decides not only whether writing fails but when
// the run learns of it, and with that whether a timed wait still takes place.
enum class Out {
  kPipe,              // redirected: written out when full and at the end
  kTerminal,          // every write goes out at once
  kFull,              // redirected to a full disk
  kClosed,            // no standard output at all
  kReaderGone,        // a pipe whose reader leaves after the first write
  kTerminalGone,      // a terminal that fails every write
  kNoHandle,          // WriteFile on a handle that is not there
  kPipeClosing,       // WriteFile on a pipe being closed
  kPipeNotConnected,  // WriteFile on a pipe with no reader
};

// The arguments of FakeStream are, in order, whether it is a terminal, how many writes succeed
// before the failures begin, and the code the failing write reports.
FakeStream Stdout(Out kind) {
  switch (kind) {
    case Out::kPipe:
      return FakeStream(false);
    case Out::kTerminal:
      return FakeStream(true);
    case Out::kFull:
      return FakeStream(false, 0, kNoSpace);
    case Out::kClosed:
      return FakeStream(false, 0, kBadHandle);
    case Out::kReaderGone:
      // One write gets through. A saying of 300 bytes therefore leaves its first block of 256
      // behind, and the rest is lost.
      return FakeStream(false, 1, kBrokenPipe);
    case Out::kTerminalGone:
      return FakeStream(true, 0, kIoError);
    case Out::kNoHandle:
      return FakeStream(true, 0, kInvalidHandle);
    case Out::kPipeClosing:
      return FakeStream(false, 0, kPipeClosing);
    case Out::kPipeNotConnected:
      return FakeStream(false, 0, kPipeNotConnected);
  }
  // Each enumerator returns inside the switch, which has no default so that a compiler can point
  // out a new kind left unhandled. This line only gives the function a value on the path after the
  // switch.
  return FakeStream();
}

// Text written with CR LF line ends, ended as the program ends its lines on
// this system.
std::string Native(const std::string& text) {
  // Only the pair CR LF is replaced; a lone CR or LF is copied as it is. Where lines end in LF,
  // "A\r\nB" becomes "A\nB".
  std::string native;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // At the last character compare sees just the one that is left, so a CR at the very end does
    // not match and nothing is read past the text. After a match the extra step of i skips the LF.
    if (text.compare(i, 2, "\r\n") == 0) {
      native += platform::kLineEnd;
      ++i;
    } else {
      native += text[i];
    }
  }
  return native;
}

// Messages on standard error end their lines as the system's own do.
std::string Told(const std::string& german, const std::string& english) {
  // German first, then English, each line with the program's name in front. The line ends are
  // already this system's, so the result is compared without going through Native.
  const std::string end(platform::kLineEnd);
  return "Sagelot32: " + german + end + "Sagelot32: " + english + end;
}

// Asks the platform for the text instead of spelling it out, because the wording for one code
// differs between systems.
std::string Os(int code) { return platform::ErrorMessage(code); }

// Both languages carry the same detail, the failed call followed by the system's text for the
// code.
std::string WriteFailed(int code) {
  const std::string detail = "write(stdout): " + Os(code);
  return Told("Die Ausgabe liess sich nicht schreiben: " + detail,
              "could not write the output: " + detail);
}

// An empty result means that standard error must stay empty. The status is 1 all the same: Finish
// returns 1 for any failed flush, and a closed pipe only spares the message.
std::string WriteFailedUnlessClosedPipe(int code, bool closed_pipe_here) {
  return closed_pipe_here ? std::string() : WriteFailed(code);
}

// Serves both passes over the file: an error while counting and one on the way to the drawn line
// are told in the same words, with the path in the detail.
std::string ReadFailed(int code) {
  const std::string detail = std::string("read(") + kAsc + "): " + Os(code);
  return Told("Die Spruchdatei liess sich nicht lesen: " + detail,
              "could not read the sayings file: " + detail);
}

// The six lines for a sayings file that does not open.
std::string Report(const std::string& code) {
  // Unlike the other messages, this report belongs on standard output and gives the code as a bare
  // number, such as "2", not as the system's text. The empty string that closes the list makes the
  // sixth, blank line.
  const std::string path = kAsc;
  std::string text;
  for (const std::string& line :
       {std::string("--"),
        "Problem mit der Sagelots-Textdatei \"" + path + "\".",
        "Fehler: " + code, "Problem with Sagelot's-textfile \"" + path + "\".",
        "Error: " + code, std::string()}) {
    // The ends are native already, yet the row's text still passes through Native. That does no
    // harm: CR LF maps to itself where it is the line end, and a bare LF is copied.
    text += line + std::string(platform::kLineEnd);
  }
  return text;
}

// The page as it must be, byte for byte; the end-to-end tests hold both
// programs to the same file.
std::string HelpPage() {
  // Binary mode keeps the CR LF pairs as they are stored, so Native finds the same text to convert
  // on either system.
  std::ifstream golden(SAGELOT_HELP_GOLDEN, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(golden)),
                   std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as an empty page. The check names its path, where the help
  // rows alone would show just a mismatch. It has to be an EXPECT, because an ASSERT returns
  // without a value and this function returns a string.
  EXPECT_FALSE(page.empty()) << "no " << SAGELOT_HELP_GOLDEN;
  return Native(page);
}

struct Row {
  const char* label = "";
  std::vector<std::string> args = {};
  FakeFile file = {};
  Out stdout_is = Out::kPipe;
  BoxAnswer box = BoxAnswer::kStaysUp;
  int threads_refused_from = INT_MAX;  // the nth thread asked for on
  int path_error = 0;
  std::string_view licence_line = {};  // the help page's last line, if any
  // What the run must do.
  std::string out = {};
  std::string err = {};
  int status = 0;
  // One open to count and one to read. It is 1 when the first open or the count fails, and 0 when
  // the run ends before it touches the file, as for help, a bad timeout or an unknown program
  // path.
  int opens = 2;                // of the sayings file
  int waited = kNoWait;         // ms on the clock; kNoWait: never read
  const char* shown = nullptr;  // the box's text; nullptr: none shown
  // Needs its own value where a box was made but not shown: Run asks for the box before it asks
  // for the thread, so a refused thread still leaves one box behind.
  int boxes = -1;               // boxes asked for; -1: one where shown
};

TEST(Run, EveryOutcomeOfARun) {
  const std::string path = kAsc;
  const std::string bad = "-to:x";
  constexpr std::size_t kGather = present::LineWriter::kGatherSize;
  // A line longer than any block, with bars all along it.
  std::string long_line;
  while (long_line.size() < 300000) long_line += std::string(999, 'x') + "|";
  const auto bars_as_ends = [](std::string text) {
    for (std::size_t bar; (bar = text.find('|')) != std::string::npos;) {
      text.replace(bar, 1, "\r\n");
    }
    return text;
  };
  const Row kRows[] = {
      {.label = "a saying, its bars as line ends",
       .file = {.data = "A|B\r\n"},
       .out = "A\r\nB\r\n"},
      {.label = "an empty file: an empty line",
       .file = {.data = ""},
       .out = "\r\n"},
      {.label = "-to:2 waits more than 2 s after the saying",
       .args = {"-to:2"},
       .file = {.data = "A"},
       .stdout_is = Out::kTerminal,
       .out = "A\r\n",
       .waited = 2000},
      {.label = "-? -to:5 is no help but a wait",
       .args = {"-?", "-to:5"},
       .file = {.data = "A"},
       .out = "A\r\n",
       .waited = 5000},
      {.label = "-to:0: no wait",
       .args = {"-to:0"},
       .file = {.data = "A"},
       .out = "A\r\n"},
      {.label = "a box unanswered for 3 s is taken down",
       .args = {"-mb", "-to:3"},
       .file = {.data = "A|B"},
       .waited = 3000,
       .shown = "A\r\nB"},
      {.label = "a box the user confirms",
       .args = {"-mb"},
       .file = {.data = "A"},
       .box = BoxAnswer::kConfirms,
       .shown = "A"},
      {.label = "a box that cannot be shown: why, and the wait all the same",
       .args = {"-mb", "-to:2"},
       .file = {.data = "A"},
       .box = BoxAnswer::kFails,
       .err = Told("Kein Meldungsfenster: keine Anzeige gefunden (DISPLAY).",
                   "no message box: no display found (DISPLAY)."),
       .waited = 2000,
       .shown = "A"},
      {.label = "no thread for the box: why, and the wait all the same",
       .args = {"-mb", "-to:2"},
       .file = {.data = "A"},
       .threads_refused_from = 1,
       .err = Told("Kein Meldungsfenster: das System gab ihm keinen Thread.",
                   "no message box: the system gave it no thread."),
       .waited = 2000,
       .boxes = 1},
      {.label = "no thread for a box without a timeout: why, and no wait",
       .args = {"-mb"},
       .file = {.data = "A"},
       .threads_refused_from = 1,
       .err = Told("Kein Meldungsfenster: das System gab ihm keinen Thread.",
                   "no message box: the system gave it no thread."),
       .boxes = 1},
      {.label = "file missing: the report, no box, no wait",
       .args = {"-mb", "-to:5"},
       .file = {.open_error = 2},
       .out = Report("2"),
       .status = 1,
       .opens = 1},
      {.label = "file unreadable",
       .file = {.data = "A", .open_error = 13},
       .out = Report("13"),
       .status = 1,
       .opens = 1},
      {.label = "a folder in place of the file",
       .args = {"-to:5"},
       .file = {.open_error = 21},
       .out = Report("21"),
       .status = 1,
       .opens = 1},
      {.label = "the report on a full disk",
       .file = {.open_error = 2},
       .stdout_is = Out::kFull,
       .err = WriteFailed(kNoSpace),
       .status = 1,
       .opens = 1},
      {.label = "file removed between the passes",
       .args = {"-mb", "-to:5"},
       .file = {.data = kFour, .reopen_error = 2},
       .err = Told("Die Spruchdatei liess sich nicht wieder oeffnen: open(" +
                       path + "): " + Os(2),
                   "could not open the sayings file again: open(" + path +
                       "): " + Os(2)),
       .status = 1},
      {.label = "file emptied between the passes: the drawn line is gone",
       .file = {.data = kFour, .changed = ""},
       .err = Told(
           "Die Spruchdatei \"" + path + "\" wurde beim Lesen verkuerzt.",
           "the sayings file \"" + path + "\" got shorter while it was read."),
       .status = 1},
      {.label = "a read error while counting",
       .file = {.data = kFour, .count_fail_at = 3},
       .err = ReadFailed(5),
       .status = 1,
       .opens = 1},
      {.label = "a read error on the way to the line",
       .file = {.data = kFour, .read_fail_at = 0, .read_error = 13},
       .err = ReadFailed(13),
       .status = 1},
      {.label = "a read error in the middle of the line: what was written "
                "stays",
       .file = {.data = long_line, .read_fail_at = 200000, .read_error = 5},
       .out = bars_as_ends(long_line.substr(0, 200000)),
       .err = ReadFailed(5),
       .status = 1},
      {.label = "the file cut short while its line streams: what was "
                "written stays",
       .args = {"-to:1"},
       .file = {.data = long_line + "\r\n", .cut_when = 200000, .cut_to = 1000},
       .out = bars_as_ends(long_line.substr(0, 200000)),
       .err = Told(
           "Die Spruchdatei \"" + path + "\" wurde beim Lesen verkuerzt.",
           "the sayings file \"" + path + "\" got shorter while it was read."),
       .status = 1},
      {.label = "the file emptied while its line streams",
       .file = {.data = long_line, .cut_when = 200000},
       .out = bars_as_ends(long_line.substr(0, 200000)),
       .err = Told(
           "Die Spruchdatei \"" + path + "\" wurde beim Lesen verkuerzt.",
           "the sayings file \"" + path + "\" got shorter while it was read."),
       .status = 1},
      {.label = "a line longer than any block, with a timeout",
       .args = {"-to:1"},
       .file = {.data = long_line + "\r\n"},
       .out = bars_as_ends(long_line) + "\r\n",
       .waited = 1000},
      {.label = "standard output full",
       .file = {.data = "A"},
       .stdout_is = Out::kFull,
       .err = WriteFailed(kNoSpace),
       .status = 1},
      {.label = "standard output closed: the wait, then the failure",
       .args = {"-to:2"},
       .file = {.data = "A"},
       .stdout_is = Out::kClosed,
       .err = WriteFailed(kBadHandle),
       .status = 1,
       .waited = 2000},
      {.label = "a terminal that fails: no wait",
       .args = {"-to:2"},
       .file = {.data = "A"},
       .stdout_is = Out::kTerminalGone,
       .err = WriteFailed(kIoError),
       .status = 1},
      // Windows holds an unmarked saying's head until its encoding is told:
      // its first write is then all of it but the last part-block.
      {.label = "the reader of the pipe gone after the first write",
       .file = {.data = std::string(kGather + 300, 'x')},
       .stdout_is = Out::kReaderGone,
       .out = std::string(kGather + (platform::kWindows ? 256 : 0), 'x'),
       .err = WriteFailedUnlessClosedPipe(kBrokenPipe, !platform::kWindows),
       .status = 1},
      {.label = "the whole blocks reach the pipe before the wait, the rest "
                "after it, when its reader is gone",
       .args = {"-to:1"},
       .file = {.data = std::string(300, 'x')},
       .stdout_is = Out::kReaderGone,
       .out = std::string(256, 'x'),
       .err = WriteFailedUnlessClosedPipe(kBrokenPipe, !platform::kWindows),
       .status = 1,
       .waited = 1000},
      {.label = "a bad -to: ends the run before the file is opened",
       .args = {"-mb", bad, "-?"},
       .file = {.data = "A"},
       .err = Told("Ungueltige Anzeigedauer \"" + bad +
                       "\": erlaubt sind 0 bis 65 Sekunden, z. B. -to:10.",
                   "invalid timeout \"" + bad +
                       "\": the range is 0 to 65 seconds, e.g. -to:10."),
       .status = 1,
       .opens = 0},
      {.label = "help", .args = {"-?"}, .out = HelpPage(), .opens = 0},
      // The statically linked program's page: the same 35 lines and the
      // C library's line after them, nowhere else.
      {.label = "help with the licence line",
       .args = {"-h"},
       .licence_line = kLibcLicenceLine,
       .out = HelpPage() + std::string(kLibcLicenceLine) + "\r\n",
       .opens = 0},
      {.label = "a saying never shows the licence line",
       .file = {.data = "A"},
       .licence_line = kLibcLicenceLine,
       .out = "A\r\n"},
      {.label = "the licence line on a full disk",
       .args = {"-?"},
       .stdout_is = Out::kFull,
       .licence_line = kLibcLicenceLine,
       .err = WriteFailed(kNoSpace),
       .status = 1,
       .opens = 0},
      {.label = "help after a timeout",
       .args = {"-to:5", "-?"},
       .file = {.data = "A"},
       .out = HelpPage(),
       .opens = 0},
      {.label = "a bare -to: is help",
       .args = {"-mb", "-to:"},
       .file = {.data = "A"},
       .out = HelpPage(),
       .opens = 0},
      {.label = "a word that sets no mode is help",
       .args = {"foo"},
       .out = HelpPage(),
       .opens = 0},
      {.label = "help on a full disk",
       .args = {"-h"},
       .stdout_is = Out::kFull,
       .err = WriteFailed(kNoSpace),
       .status = 1,
       .opens = 0},
      {.label = "the program's own path unknown",
       .file = {.data = "A"},
       .path_error = 2,
       .err = Told("Der Pfad des Programms ist unbekannt: " + Os(2),
                   "cannot find the program's own path: " + Os(2)),
       .status = 1,
       .opens = 0},
      // The Windows program's calls failing, where Wine cannot make them.
      {.label = "MessageBoxA returns 0: why, and the wait all the same",
       .args = {"-mb", "-to:2"},
       .file = {.data = "A"},
       .box = BoxAnswer::kRefused,
       .err = Told("Kein Meldungsfenster: das Fenstersystem hat es abgelehnt.",
                   "no message box: the window system refused it."),
       .waited = 2000,
       .shown = "A"},
      {.label = "MessageBoxA returns 0 without a timeout: the end at once",
       .args = {"-mb"},
       .file = {.data = "A"},
       .box = BoxAnswer::kRefused,
       .err = Told("Kein Meldungsfenster: das Fenstersystem hat es abgelehnt.",
                   "no message box: the window system refused it."),
       .shown = "A"},
      {.label = "ReadFile fails while counting, in a box run: no box, no wait",
       .args = {"-mb", "-to:5"},
       .file = {.data = kFour,
                .count_fail_at = 0,
                .read_error = kLockViolation},
       .err = ReadFailed(kLockViolation),
       .status = 1,
       .opens = 1},
      {.label = "ReadFile fails on the way to the line, in a box run",
       .args = {"-mb"},
       .file = {.data = kFour,
                .read_fail_at = 3,
                .read_error = kNetNameDeleted},
       .err = ReadFailed(kNetNameDeleted),
       .status = 1},
      {.label = "WriteFile fails on a handle that is not there: no wait",
       .args = {"-to:3"},
       .file = {.data = "A"},
       .stdout_is = Out::kNoHandle,
       .err = WriteFailed(kInvalidHandle),
       .status = 1},
      {.label = "WriteFile fails on a pipe being closed",
       .file = {.data = "A|B"},
       .stdout_is = Out::kPipeClosing,
       .err = WriteFailedUnlessClosedPipe(kPipeClosing, platform::kWindows),
       .status = 1},
      {.label = "WriteFile fails for the report",
       .file = {.open_error = 2},
       .stdout_is = Out::kPipeClosing,
       .err = WriteFailedUnlessClosedPipe(kPipeClosing, platform::kWindows),
       .status = 1,
       .opens = 1},
      {.label = "WriteFile fails on a pipe whose reader is gone, as in Wine",
       .args = {"-?"},
       .stdout_is = Out::kPipeNotConnected,
       .err =
           WriteFailedUnlessClosedPipe(kPipeNotConnected, platform::kWindows),
       .status = 1,
       .opens = 0},
      {.label = "GetModuleFileNameW fails, in a box run: no box, no wait",
       .args = {"-mb", "-to:3"},
       .file = {.data = "A"},
       .path_error = kNotEnoughMemory,
       .err =
           Told("Der Pfad des Programms ist unbekannt: " + Os(kNotEnoughMemory),
                "cannot find the program's own path: " + Os(kNotEnoughMemory)),
       .status = 1,
       .opens = 0},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.label);
    FakeWorld fake(r.file, Stdout(r.stdout_is), r.box);
    fake.path_error = r.path_error;
    fake.help_licence_line = r.licence_line;
    fake.threads = FakeThreads(r.threads_refused_from);
    World world = fake.world();
    EXPECT_EQ(driver::Run(r.args, world), r.status);
    EXPECT_EQ(fake.out.bytes, Native(r.out));
    EXPECT_EQ(fake.err.bytes, r.err);
    EXPECT_EQ(fake.files.opened, std::vector<std::string>(r.opens, kAsc));
    // The seed is taken once, after the first open succeeded.
    EXPECT_EQ(fake.seeds, r.opens > 0 && r.file.open_error == 0 ? 1 : 0);
    if (r.waited == kNoWait) {
      EXPECT_EQ(fake.clock.reads, 0);
    } else {
      const std::uint32_t waited = fake.clock.last - fake.clock.first;
      EXPECT_GT(waited, std::uint32_t(r.waited));
      EXPECT_LE(waited, r.waited + SteppingClock::kStep);
    }
    EXPECT_EQ(fake.boxes, r.boxes >= 0 ? r.boxes : r.shown ? 1 : 0);
    EXPECT_EQ(fake.box.text, r.shown ? r.shown : "");
    if (r.shown) {
      EXPECT_EQ(fake.box.caption, "Sagelot32");
    }
  }
}

// Windows shows a UTF-8 saying as UTF-16: to a console as text, in the box
// without OemToAnsi; redirected, its bytes without the mark. Every other
// saying, and every saying on Linux, goes as its bytes, as always.
TEST(Run, AUtf8SayingShowsItsLetters) {
  using present::Encoding;
  const std::string mark = "\xef\xbb\xbf";
  const std::string utf8 =
      "Gr\xc3\xbc\xc3\x9f"
      "e";  // Grüße
  const std::string oem =
      "Gr\x81\xe1"
      "e";  // the same in 850
  const Encoding windows_utf8 =
      platform::kWindows ? Encoding::kUtf8 : Encoding::kOem;
  // Grüße|x in UTF-16 with its mark, in both byte orders.
  const std::string utf16le("\xff\xfeG\0r\0\xfc\0\xdf\0e\0|\0x\0", 16);
  const std::string utf16be("\xfe\xff\0G\0r\0\xfc\0\xdf\0e\0|\0x", 16);
  struct {
    const char* label;
    std::string data;
    std::vector<std::string> args;
    Out stdout_is;
    std::string out;   // with CR LF line ends
    std::string text;  // what went to the console as UTF-8 text
    Encoding box;      // the box's encoding, for -mb
  } const kCases[] = {
      {"a UTF-8 saying on a console",
       utf8 + "|x\r\n",
       {},
       Out::kTerminal,
       utf8 + "\r\nx\r\n",
       platform::kWindows ? utf8 + "x" : "",
       Encoding::kOem},
      {"a UTF-8 saying redirected",
       utf8 + "\r\n",
       {},
       Out::kPipe,
       utf8 + "\r\n",
       "",
       Encoding::kOem},
      {"a marked file redirected: the bytes, not the mark",
       mark + utf8,
       {},
       Out::kPipe,
       utf8 + "\r\n",
       "",
       Encoding::kOem},
      {"a marked file's ASCII saying on a console",
       mark + "plain",
       {},
       Out::kTerminal,
       "plain\r\n",
       platform::kWindows ? "plain" : "",
       Encoding::kOem},
      {"an OEM saying on a console, as always",
       oem,
       {},
       Out::kTerminal,
       oem + "\r\n",
       "",
       Encoding::kOem},
      {"a UTF-8 saying in the box",
       utf8,
       {"-mb"},
       Out::kPipe,
       "",
       "",
       windows_utf8},
      {"a marked file in the box",
       mark + "A|B",
       {"-mb"},
       Out::kPipe,
       "",
       "",
       windows_utf8},
      {"an OEM saying in the box, as always",
       oem,
       {"-mb"},
       Out::kPipe,
       "",
       "",
       Encoding::kOem},
      // A UTF-16 file's saying is UTF-8 once read, shown as a UTF-8 one.
      {"a UTF-16 file on a console",
       utf16le,
       {},
       Out::kTerminal,
       utf8 + "\r\nx\r\n",
       platform::kWindows ? utf8 + "x" : "",
       Encoding::kOem},
      {"a UTF-16 file redirected",
       utf16be,
       {},
       Out::kPipe,
       utf8 + "\r\nx\r\n",
       "",
       Encoding::kOem},
      {"an ASCII saying of a UTF-16 file on a console",
       std::string("\xff\xfe"
                   "A\0",
                   4),
       {},
       Out::kTerminal,
       "A\r\n",
       platform::kWindows ? "A" : "",
       Encoding::kOem},
      {"a UTF-16 file in the box",
       utf16le,
       {"-mb"},
       Out::kPipe,
       "",
       "",
       windows_utf8},
  };
  for (const auto& c : kCases) {
    FakeWorld fake({.data = c.data}, Stdout(c.stdout_is), BoxAnswer::kConfirms);
    World world = fake.world();
    EXPECT_EQ(driver::Run(c.args, world), 0) << c.label;
    EXPECT_EQ(fake.out.bytes, Native(c.out)) << c.label;
    EXPECT_EQ(fake.out.utf8, c.text) << c.label;
    if (!c.args.empty()) {
      EXPECT_EQ(fake.box.encoding, c.box) << c.label;
      EXPECT_EQ(fake.box.text.find(mark), std::string::npos) << c.label;
    }
  }
}

// Comparing whole sets checks two things at once: each of the four sayings comes up for some seed,
// and nothing else is ever printed, such as half of the second saying. The seeds are the fixed
// numbers 0 to 39.
TEST(Run, TheSeedPicksTheLine) {
  std::set<std::string> seen;
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    FakeWorld fake({.data = kFour}, FakeStream(), BoxAnswer::kStaysUp);
    fake.seed = seed;
    World world = fake.world();
    // Stops at the first failed run, whose output would only blur the comparison of the sets.
    ASSERT_EQ(driver::Run({}, world), 0);
    seen.insert(fake.out.bytes);
  }
  EXPECT_EQ(seen,
            (std::set<std::string>{Native("one\r\n"), Native("two\r\n2\r\n"),
                                   Native("three\r\n"), Native("four\r\n")}));
}

}  // namespace
}  // namespace driver

namespace driver {
namespace {

constexpr std::uint32_t kMs = 45296789;  // 12:34:56.789
constexpr std::uint32_t kPid = 4242;
constexpr std::uint64_t kTicks = 987654321012345;

TEST(MixSeed, EachInputTellsRunsApart) {
  // The reference seed; every case below must give a different one.
  const std::uint64_t base = MixSeed(kMs, kPid, kTicks);
  // Nothing but the three arguments may enter the seed, or a second call could differ from the
  // first.
  EXPECT_EQ(MixSeed(kMs, kPid, kTicks), base) << "the same inputs, one seed";
  struct Case {
    const char* what;
    std::uint32_t ms;
    std::uint32_t pid;
    std::uint64_t ticks;
  };
  // The first four cases change a single input. MixSeed is one to one in each, so equal seeds
  // would mean that this property is lost. The flipped top bit would catch ticks cut down to 32
  // bits on the way. The last case changes all three inputs, where the mapping alone promises
  // nothing, and checks just this one pair.
  const Case kCases[] = {
      {"the next millisecond", kMs + 1, kPid, kTicks},
      {"the next process", kMs, kPid + 1, kTicks},
      {"the next tick", kMs, kPid, kTicks + 1},
      {"a high bit of the ticks", kMs, kPid, kTicks ^ (1ull << 63)},
      {"midnight, process 0, tick 0", 0, 0, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_NE(MixSeed(c.ms, c.pid, c.ticks), base) << c.what;
  }
}

// Runs that differ in one input only, by the smallest steps, as runs
// started together do: each of ten lines is drawn about as often, and a
// run and the next agree about one time in ten.
TEST(MixSeed, NeighbouringRunsDrawEveryLineAlike) {
  // 20000 runs over ten lines make 2000 draws expected for each line.
  constexpr int kRuns = 20000;
  constexpr std::uint64_t kLines = 10;
  using Seed = std::function<std::uint64_t(int)>;
  struct Case {
    const char* what;
    Seed seed;
  };
  // Each function holds two inputs still and steps the third as i goes from 0 to 19999. The
  // milliseconds reach 45316788 at most, which is still within one day.
  const Case kCases[] = {
      {"process ids", [](int i) { return MixSeed(kMs, kPid + i, kTicks); }},
      {"ticks", [](int i) { return MixSeed(kMs, kPid, kTicks + i); }},
      {"ticks a microsecond apart",
       [](int i) { return MixSeed(kMs, kPid, kTicks + 1000u * i); }},
      {"milliseconds", [](int i) { return MixSeed(kMs + i, kPid, kTicks); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::array<int, kLines> drawn{};
    int same_as_previous = 0;
    // Draws run from 0 to 9, so 10 matches no line and the first run cannot count as a repeat.
    std::uint64_t previous = kLines;
    for (int i = 0; i < kRuns; ++i) {
      // A new generator for each run, used for one draw, as Run seeds its own once. This tests the
      // seeds; many draws from a single generator would test the generator instead.
      sayings::Random random(c.seed(i));
      const std::uint64_t line = sayings::Draw(random, kLines);
      ++drawn[line];
      if (line == previous) ++same_as_previous;
      previous = line;
    }
    // 2000 expected, a standard deviation of 42: far outside is no chance.
    for (const int n : drawn) {
      // The limits lie 300 away from 2000, about seven standard deviations.
      EXPECT_GT(n, 1700);
      EXPECT_LT(n, 2300);
    }
    EXPECT_GT(same_as_previous, 1700);
    EXPECT_LT(same_as_previous, 2300);
  }
}

}  // namespace
}  // namespace driver
