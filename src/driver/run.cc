#include "driver/run.h"

#include <optional>
#include <string_view>

#include "driver/help.h"
#include "driver/messages.h"
#include "driver/options.h"
#include "platform/platform.h"
#include "present/msgbox.h"
#include "sayings/sayings_file.h"

namespace driver {
namespace {

// Passes on the rest of the output; only a run whose every byte arrived
// counts as a success. A reader that closed its pipe early wanted no more:
// that run ends quietly, as the system's own tools end there.
int Finish(World& world, present::LineWriter& out, int status) {
  if (const int err = out.Flush()) {
    if (!platform::IsClosedPipe(err)) ReportWriteFailure(world.err, err);
    return 1;
  }
  return status;
}

// MurmurHash3's finaliser: a one-to-one map in which every input bit moves
// every output bit.
std::uint64_t Scatter(std::uint64_t z) {
  z = (z ^ (z >> 33)) * 0xff51afd7ed558ccdu;
  z = (z ^ (z >> 33)) * 0xc4ceb9fe1a85ec53u;
  return z ^ (z >> 33);
}

}  // namespace

std::uint64_t MixSeed(std::uint32_t ms_since_midnight, std::uint32_t process_id,
                      std::uint64_t fine_ticks) {
  // One to one in each input while the others stay: two runs that differ in
  // any of them never share a seed.
  return Scatter(Scatter(Scatter(ms_since_midnight) ^ process_id) ^ fine_ticks);
}

int Run(const std::vector<std::string>& args, World& world) {
  const ScanResult scan = ScanOptions(args);
  if (!scan.ok()) {
    ReportBadTimeout(world.err, scan.bad_timeout);
    return 1;
  }
  const Options& options = scan.options;
  present::LineWriter out(world.out, platform::kLineEnd);
  if (options.IsHelp()) {
    ShowHelp(out, world.help_licence_line);
    return Finish(world, out, 0);
  }

  int err = 0;
  const std::string program = world.program_path(&err);
  if (program.empty()) {
    ReportNoProgramPath(world.err, err);
    return 1;
  }
  sayings::SayingsFile file(world.files,
                            sayings::SayingsPath(program, platform::kWindows),
                            {.threads = world.usable_cpus});
  const std::string user =
      world.user_folders
          ? sayings::UserSayingsPath(program, world.user_folders())
          : std::string();
  if (const int code = file.Open(user, platform::IsNoSuchFile)) {
    ReportOpenFailure(out, file.path(), code);
    return Finish(world, out, 1);
  }
  sayings::Random random(world.seed());
  if (!options.IsMessageBox()) {
    // The console takes the line as it is read: memory stays the same
    // whatever its length. The encoding is known once the count has seen
    // the file's front, before the first piece.
    std::optional<present::SayingOnConsole> shown;
    const auto saying = [&]() -> present::SayingOnConsole& {
      if (!shown) {
        // Linux shows every saying as its bytes; Windows shows a UTF-8 one
        // as UTF-16, where it would otherwise be taken for OEM bytes. A
        // UTF-16 file's saying comes as UTF-8.
        const bool marked =
            platform::kWindows && (file.Utf8Marked() || file.Utf16());
        shown.emplace(
            out, marked ? present::Encoding::kUtf8 : present::Encoding::kOem,
            platform::kWindows && !marked);
      }
      return *shown;
    };
    if (const sayings::ReadFailure failure = file.PickAndStream(
            random,
            [&](std::string_view piece) { return saying().Piece(piece); })) {
      // What was read of the line is written, and stays.
      if (shown) shown->Stop();
      const int status = Finish(world, out, 1);
      ReportReadFailure(world.err, failure, file.path());
      return status;
    }
    saying().End();
    if (options.TimeoutMs >= present::kShortestWaitMs &&
        out.PassWholeBlocks() == 0) {
      present::WaitTimeout(options.TimeoutMs, world.ticks);
    }
    file.Close();
    return Finish(world, out, 0);
  }

  std::string Saying;
  // A box shows a screenful: it is given a bounded head of a long saying.
  if (const sayings::ReadFailure failure =
          file.PickAndRead(random, &Saying, present::kBoxMostBytes)) {
    ReportReadFailure(world.err, failure, file.path());
    return 1;
  }
  const present::Encoding encoding =
      platform::kWindows
          ? present::SayingEncoding(Saying, file.Utf8Marked() || file.Utf16())
          : present::Encoding::kOem;
  const auto box = world.new_box();
  box->set_encoding(encoding);
  const present::BoxReport report = present::PresentInBox(
      Saying, options.TimeoutMs, *box, world.ticks, world.threads());
  ReportNoBox(world.err, report);
  if (report.left_behind) {
    // Its thread still uses the saying and the box: the run ends here,
    // while they are there.
    file.Close();
    world.end_now(Finish(world, out, 0));
  }
  file.Close();
  return Finish(world, out, 0);
}

}  // namespace driver
