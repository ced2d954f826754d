#include "driver/run.h"

#include "driver/help.h"
#include "driver/messages.h"
#include "driver/options.h"
#include "platform/platform.h"
#include "present/console.h"
#include "present/msgbox.h"
#include "present/wait.h"
#include "present/writer.h"
#include "sayings/draw.h"
#include "sayings/sayings_file.h"
#include "sayings/sayings_path.h"

namespace driver {
namespace {

#ifdef _WIN32
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif

// Passes on the rest of the output; only a run whose every byte arrived
// counts as a success.
int Finish(present::ConsoleWriter& out, int status) {
  if (const int err = out.Flush()) {
    ReportWriteFailure(err);
    return 1;
  }
  return status;
}

int ShowSaying(const Options& options, present::ConsoleWriter& out) {
  int err = 0;
  const std::string program = platform::ProgramPath(&err);
  if (program.empty()) {
    ReportNoProgramPath(err);
    return 1;
  }
  sayings::SayingsFile file(sayings::OsFileSystem(),
                            sayings::SayingsPath(program, kWindowsPaths));
  if (const int code = file.Open()) {
    ReportOpenFailure(out, file.path(), code);
    return Finish(out, 1);
  }

  sayings::Random random(platform::MsSinceMidnightUtc());
  std::string Saying;
  if (const sayings::ReadFailure failure = file.PickAndRead(random, &Saying)) {
    ReportReadFailure(failure, file.path());
    return 1;
  }

  if (options.IsMessageBox()) {
    const auto box = platform::NewSystemBox();
    present::BoxReport report = present::PresentInBox(Saying, options.TimeoutMs,
                                                      *box, present::OsTicks());
    ReportNoBox(report.trouble);
    if (report.left_behind) {
      // Its thread still uses the saying and the box: the run ends here,
      // while they are there.
      [[maybe_unused]] auto* stuck = report.left_behind.release();
      file.Close();
      platform::EndProcessNow(Finish(out, 0));
    }
  } else {
    present::PresentOnConsole(Saying, out);
    if (out.error() == 0 && options.TimeoutMs >= present::kShortestWaitMs) {
      present::WaitTimeout(options.TimeoutMs, present::OsTicks());
    }
  }
  file.Close();
  return Finish(out, 0);
}

}  // namespace

int Run(const std::vector<std::string>& args) {
  const ScanResult scan = ScanOptions(args);
  if (!scan.ok()) {
    ReportBadTimeout(scan.bad_timeout);
    return 1;
  }
  present::ConsoleWriter out(present::StdoutSink());
  if (scan.options.IsHelp()) {
    ShowHelp(out);
    return Finish(out, 0);
  }
  return ShowSaying(scan.options, out);
}

}  // namespace driver
