// The system's box on an X server of the test's own that goes away under
// it, on a libX11 without XSetIOErrorExitHandler (before 1.7): the thread
// that meets the broken connection may never return, and the run must still
// end as for any lost server. This machine's libX11 has the function, so the
// test makes the box believe it has not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/box/box.h"
#include "platform/box/x11.h"
#include "platform/platform.h"
#include "present/console.h"
#include "present/msgbox.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Reads what fd gives until it closes or deadline_ms pass.
std::string ReadUntilClosed(int fd, int deadline_ms) {
  std::string got;
  const auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - Clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return got;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return got;
    got.append(buf, static_cast<std::size_t>(n));
  }
}

// An Xvfb on a display number it picks itself; pid 0 when it did not start.
struct Xvfb {
  pid_t pid = 0;
  std::string name;

  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",      "-displayfd", fd.c_str(),
                          "-nolisten", "tcp",        "-screen",
                          "0",         "640x480x24", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "Xvfb", &actions, nullptr,
                     const_cast<char* const*>(argv), environ) != 0) {
      pid = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number = ReadUntilClosed(fds[0], 20000);
    close(fds[0]);
    while (!number.empty() && number.back() == '\n') number.pop_back();
    if (number.empty()) Stop();
    name = ":" + number;
  }
  ~Xvfb() { Stop(); }

  void Stop() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = 0;
    }
  }
};

// One box run in a process of its own (the lost connection and the
// missing function are the process's for good): shows a box with
// timeout_ms, kills the server once the box is up, and writes how the run
// ended to fd: "<trouble> <left behind> <ms>", or "not up".
void RunInChild(std::uint16_t timeout_ms, int fd) {
  Xvfb server;
  if (server.pid == 0) _exit(3);
  setenv("DISPLAY", server.name.c_str(), 1);
  PretendNoExitHandlerSetter();
  auto box = NewSystemBox();
  std::string saying = "A|B";
  const auto start = Clock::now();
  std::thread killer([&] {
    while (!box->came_up()) {
      if (Clock::now() - start > std::chrono::seconds(20)) {
        dprintf(fd, "not up\n");
        _exit(0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    server.Stop();
  });
  const present::BoxReport report =
      present::PresentInBox(saying, timeout_ms, *box, Ticks());
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      Clock::now() - start)
                      .count();
  // Done once the server was gone, which the run's end needs.
  killer.join();
  dprintf(fd, "%d %d %lld\n", static_cast<int>(report.trouble),
          report.left_behind ? 1 : 0, static_cast<long long>(ms));
  // The stuck X thread stays where it is.
  _exit(0);
}

TEST(SystemBoxWithoutExitHandlerSetter, ALostServerEndsTheRun) {
  const bool ci =
      std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true";
  if (system("command -v Xvfb >/dev/null") != 0) {
    if (ci) FAIL() << "Xvfb is not installed (required under CI=true)";
    GTEST_SKIP() << "Xvfb is not installed";
  }
  struct Case {
    std::uint16_t timeout_ms;
    long long min_ms;  // the wait is still waited
    long long max_ms;
  };
  // Without a timeout the box stays until confirmed: a thread that never
  // returned kept such a run for good.
  const Case kCases[] = {{0, 0, 5000}, {3000, 3000, 4900}};
  for (const Case& c : kCases) {
    SCOPED_TRACE("timeout " + std::to_string(c.timeout_ms));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      RunInChild(c.timeout_ms, fds[1]);
    }
    close(fds[1]);
    const std::string got = ReadUntilClosed(fds[0], 15000);
    close(fds[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3)
        << "Xvfb did not start";
    int trouble = -1, left_behind = -1;
    long long ms = -1;
    ASSERT_EQ(
        std::sscanf(got.c_str(), "%d %d %lld", &trouble, &left_behind, &ms), 3)
        << "the run did not end: " << got;
    EXPECT_EQ(trouble, static_cast<int>(present::BoxTrouble::kConnectionLost));
    EXPECT_EQ(left_behind, 0);
    EXPECT_GE(ms, c.min_ms);
    EXPECT_LT(ms, c.max_ms);
  }
}

}  // namespace
}  // namespace platform
