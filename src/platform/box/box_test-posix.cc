// The program's side of the box with fake helpers, small shell scripts that
// misbehave as a real helper might: silent, lingering, dying by a signal,
// never reading. The box flow runs them as it runs the real one.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/box/box.h"
#include "platform/platform.h"
#include "present/msgbox.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using present::BoxTrouble;

class Folder {
 public:
  Folder() {
    char name[] = "/tmp/sagelot-helper-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~Folder() {
    [[maybe_unused]] const int r = system(("rm -rf " + path_).c_str());
  }

  // A helper that runs body under sh, with the socket as its standard
  // input and output.
  std::string Helper(const std::string& body, mode_t mode = 0755) {
    const std::string path = path_ + "/sagelot32-box";
    std::ofstream(path) << "#!/bin/sh\nexec <&3 >&3\n" << body << "\n";
    chmod(path.c_str(), mode);
    return path;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(HelperBox, EveryWayAHelperEndsIsToldAndTimely) {
  struct Case {
    const char* name;
    const char* body;  // nullptr: no helper there
    std::uint16_t timeout_ms;
    BoxTrouble trouble;
    int detail;
    bool came_up;
    long long max_ms;
    mode_t mode = 0755;
  };
  const Case kCases[] = {
      {"no helper beside the program", nullptr, 0, BoxTrouble::kHelperMissing,
       0, false, 1000},
      {"up, then confirmed", "cat >/dev/null; printf UC", 0, BoxTrouble::kNone,
       0, true, 2000},
      {"confirmed, then lingering", "cat >/dev/null; printf UC; sleep 100", 0,
       BoxTrouble::kNone, 0, true, 4500},
      {"up, then dies by a signal", "cat >/dev/null; printf U; kill -SEGV $$",
       0, BoxTrouble::kHelperSignal, SIGSEGV, true, 3000},
      {"ends without a word", "exit 5", 0, BoxTrouble::kHelperExit, 5, false,
       3000},
      {"says why", "cat >/dev/null; printf ld", 0, BoxTrouble::kNoDisplay, 0,
       false, 3000},
      {"silent while it looks, taken down on time",
       "cat >/dev/null; printf l; sleep 100", 1000, BoxTrouble::kNotAnswering,
       0, false, 4000},
      {"a window that never shows", "cat >/dev/null; printf lw; sleep 100", 0,
       BoxTrouble::kNeverShown, 0, false, 4000},
      {"never reads, never speaks", "sleep 100", 1000, BoxTrouble::kNotInTime,
       0, false, 4000},
      {"still starting its toolkit at the take-down",
       "cat >/dev/null; printf lt; sleep 100", 1000, BoxTrouble::kNotInTime, 0,
       false, 4000},
      {"a window still on its way at the take-down",
       "cat >/dev/null; printf ltw; sleep 100", 1000, BoxTrouble::kNotInTime, 0,
       false, 4000},
      {"the toolkit never starts in the helper's time",
       "cat >/dev/null; printf lt; sleep 100", 0, BoxTrouble::kNotInTime, 0,
       false, 4000},
      {"there but without its run bit", "printf UC", 0,
       BoxTrouble::kHelperFailed, EACCES, false, 1000, 0644},
      {"up and silent, taken down on time",
       "cat >/dev/null; printf U; sleep 100", 1500, BoxTrouble::kNone, 0, true,
       5000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string helper = c.body != nullptr
                                   ? folder.Helper(c.body, c.mode)
                                   : folder.path() + "/sagelot32-box";
    auto box = NewSystemBox(helper, 1500);
    std::string saying = "A|B";
    const auto start = Clock::now();
    const present::BoxReport report =
        present::PresentInBox(saying, c.timeout_ms, *box, Ticks());
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        Clock::now() - start)
                        .count();
    EXPECT_EQ(report.trouble, c.trouble);
    EXPECT_EQ(report.detail, c.detail);
    EXPECT_EQ(report.came_up, c.came_up);
    EXPECT_FALSE(report.left_behind);
    EXPECT_GE(ms, c.timeout_ms);
    EXPECT_LT(ms, c.max_ms);
  }
}

// Every answer after every other, from a helper that then ends: each pair
// the protocol allows is told as what it says, every other one as the
// helper's fault.
TEST(HelperBox, EveryAnswerAfterEveryOtherIsToldTruly) {
  // A stage, up, confirmed, a why (before up), the connection lost, and
  // what the protocol does not know.
  enum Kind { kStage, kUp, kConfirmed, kWhy, kLost, kUnknown };
  struct Word {
    char word;
    Kind kind;
    BoxTrouble why;
  };
  const Word kWords[] = {
      {'l', kStage, BoxTrouble::kNone},
      {'t', kStage, BoxTrouble::kNone},
      {'w', kStage, BoxTrouble::kNone},
      {'U', kUp, BoxTrouble::kNone},
      {'C', kConfirmed, BoxTrouble::kNone},
      {'n', kWhy, BoxTrouble::kNoDisplayNamed},
      {'d', kWhy, BoxTrouble::kNoDisplay},
      {'c', kWhy, BoxTrouble::kNoCompositor},
      {'e', kWhy, BoxTrouble::kNoDisplayEither},
      {'x', kWhy, BoxTrouble::kNoLibrary},
      {'k', kWhy, BoxTrouble::kNoToolkit},
      {'a', kWhy, BoxTrouble::kNotAnswering},
      {'r', kWhy, BoxTrouble::kRefused},
      {'i', kWhy, BoxTrouble::kNotInTime},
      {'s', kWhy, BoxTrouble::kNeverShown},
      {'o', kWhy, BoxTrouble::kOther},
      {'g', kLost, BoxTrouble::kConnectionLost},
      {'?', kUnknown, BoxTrouble::kNone},
  };
  struct Told {
    BoxTrouble trouble;
    bool came_up;
  };
  const auto expected = [](const Word& first, const Word& second) -> Told {
    const BoxTrouble ended = BoxTrouble::kHelperExit;  // status 0
    const BoxTrouble wrong = BoxTrouble::kHelperWrong;
    switch (first.kind) {
      case kStage:
        switch (second.kind) {
          case kStage:
            return {ended, false};
          case kUp:
            return {ended, true};
          case kConfirmed:
            return {wrong, false};  // never up
          case kWhy:
          case kLost:
            return {second.why, false};
          case kUnknown:
            return {wrong, false};
        }
        break;
      case kUp:
        switch (second.kind) {
          case kUp:
            return {ended, true};  // mapped again
          case kConfirmed:
            return {BoxTrouble::kNone, true};
          case kLost:
            return {BoxTrouble::kConnectionLost, true};
          default:
            return {wrong, true};  // no stage, no why once up
        }
      default:
        // Nothing after a last word; no confirmation without up.
        return {wrong, false};
    }
    return {wrong, false};
  };
  Folder folder;
  for (const Word& first : kWords) {
    for (const Word& second : kWords) {
      const std::string said = {first.word, second.word};
      SCOPED_TRACE(said);
      auto box =
          NewSystemBox(folder.Helper("cat >/dev/null; printf '" + said + "'"));
      std::string saying = "A";
      const present::BoxReport report =
          present::PresentInBox(saying, 0, *box, Ticks());
      const Told told = expected(first, second);
      EXPECT_EQ(report.trouble, told.trouble);
      EXPECT_EQ(report.came_up, told.came_up);
      if (told.trouble == BoxTrouble::kHelperExit) {
        EXPECT_EQ(report.detail, 0);
      }
    }
  }
}

// A confirmation is the user's answer: whatever the helper says after it,
// in the same read or later, the run counts it confirmed.
TEST(HelperBox, AConfirmationOnceReadIsFinal) {
  Folder folder;
  for (const char* after : {"?", "g", "U", "C", "d", "l", "UCg"}) {
    // In one write, and in one of its own a moment later.
    for (const char* between : {"", "'; sleep 0.2; printf '"}) {
      const std::string script =
          std::string("cat >/dev/null; printf 'UC") + between + after + "'";
      SCOPED_TRACE(script);
      auto box = NewSystemBox(folder.Helper(script));
      std::string saying = "A";
      const present::BoxReport report =
          present::PresentInBox(saying, 0, *box, Ticks());
      EXPECT_EQ(report.trouble, BoxTrouble::kNone);
      EXPECT_TRUE(report.came_up);
    }
  }
}

// A helper that writes without end and never comes up is ended when its
// time is over, and the program sleeps meanwhile instead of reading it as
// fast as it writes.
TEST(HelperBox, AFloodingHelperIsEndedOnTimeWhileTheProgramSleeps) {
  const auto cpu_seconds = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  struct Case {
    char floods;  // faster than the program could read it
    BoxTrouble trouble;
  };
  const Case kCases[] = {{'l', BoxTrouble::kNotAnswering},
                         {'w', BoxTrouble::kNeverShown}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.floods);
    Folder folder;
    auto box = NewSystemBox(
        folder.Helper(std::string("cat >/dev/null; exec tr '\\0' ") + c.floods +
                      " </dev/zero"),
        1500);
    std::string saying = "A";
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    const present::BoxReport report =
        present::PresentInBox(saying, 0, *box, Ticks());
    const double wall =
        std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_before;
    EXPECT_EQ(report.trouble, c.trouble);
    EXPECT_GE(wall, 1.5);
    EXPECT_LT(wall, 4.0);
    // A program that reads the flood as it comes spends the whole time.
    EXPECT_LT(cpu, 0.25 * wall) << cpu << " s of processor time in " << wall;
  }
}

// The helper gets the text and nothing of ours but its socket: a
// descriptor the program was handed without close-on-exec stays behind.
TEST(HelperBox, TheHelperGetsTheTextAndNoOtherDescriptor) {
  Folder folder;
  const int null = open("/dev/null", O_RDONLY);
  const int inherited = fcntl(null, F_DUPFD, 7);  // no close-on-exec
  close(null);
  ASSERT_GE(inherited, 7);
  const std::string got = folder.path() + "/got";
  const std::string helper = folder.Helper(
      "cat > " + got + "; ls /proc/$$/fd > " + got + ".fds; printf UC");
  // fds: the script's own 0, 1, 2 (the socket) and 3.
  auto box = NewSystemBox(helper);
  std::string saying = "one|two";
  const present::BoxReport report =
      present::PresentInBox(saying, 0, *box, Ticks());
  close(inherited);
  EXPECT_EQ(report.trouble, BoxTrouble::kNone);
  std::ifstream message(got, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(message)),
                         std::istreambuf_iterator<char>());
  EXPECT_EQ(text, std::string("Sagelot32\0one\r\ntwo", 18));
  std::ifstream fds(got + ".fds");
  std::string fd;
  while (fds >> fd) {
    // sh keeps its script open on a descriptor of its own above 9.
    if (std::stoi(fd) >= 10) continue;
    EXPECT_LE(std::stoi(fd), 3) << "descriptor " << fd << " reached the helper";
  }
}

}  // namespace
}  // namespace platform
