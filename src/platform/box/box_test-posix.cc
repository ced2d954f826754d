// The program's side of the box with fake helpers, small shell scripts that
// misbehave as a real helper might: silent, lingering, dying by a signal,
// never reading. The box flow runs them as it runs the real one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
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
  ~Folder() { [[maybe_unused]] const int r = system(("rm -rf " + path_).c_str()); }

  // A helper that runs body under sh, with the socket as its standard
  // input and output.
  std::string Helper(const std::string& body) {
    const std::string path = path_ + "/sagelot32-box";
    std::ofstream(path) << "#!/bin/sh\nexec <&3 >&3\n" << body << "\n";
    chmod(path.c_str(), 0755);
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
      {"never reads, never speaks", "sleep 100", 1000,
       BoxTrouble::kNeverShown, 0, false, 4000},
      {"up and silent, taken down on time", "cat >/dev/null; printf U; sleep 100",
       1500, BoxTrouble::kNone, 0, true, 5000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    const std::string helper = c.body != nullptr
                                   ? folder.Helper(c.body)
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
