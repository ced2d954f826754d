#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/box/box_layout.h"
#include "platform/box/desktop_box.h"
#include "platform/box/gtk_helper.h"
#include "platform/platform.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a compositor may take to answer before the box gives up on it.
constexpr int kAnswerMs = 3000;
// What of a saying the dialog is given: a screenful and more, not a file.
constexpr int kMostChars = 160;
constexpr std::size_t kMostLines = 80;

// Beside the program's real path, however long: the program's own way of
// finding itself.
std::string HelperPath() {
  int error = 0;
  std::string path = ProgramPath(&error);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  path += kHelperName;
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

// Where the compositor listens: WAYLAND_DISPLAY, a name in XDG_RUNTIME_DIR
// or a path.
std::string WaylandSocket() {
  const std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty()) return {};
  if (name[0] == '/') return name;
  const std::string dir = Env("XDG_RUNTIME_DIR");
  if (dir.empty()) return {};
  return dir + "/" + name;
}

enum class Look { kAnswers, kNone, kWoken };

// A compositor that takes the connection and then says nothing would hold
// the toolkit for good: it must answer a wl_display.sync first.
Look LookAtCompositor(const std::string& path, int wake_fd) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return Look::kNone;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  Fd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0 ||
      connect(s.get(), reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0) {
    return Look::kNone;
  }
  // Object 1 (the display), request 0 (sync), 12 bytes, new callback 2; in
  // the machine's own byte order, as the protocol has it.
  const std::uint32_t sync[3] = {1, 12u << 16, 2};
  if (send(s.get(), sync, sizeof sync, MSG_NOSIGNAL) !=
      static_cast<ssize_t>(sizeof sync)) {
    return Look::kNone;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(kAnswerMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - Clock::now())
                          .count();
    if (left <= 0) return Look::kNone;
    pollfd fds[2] = {{s.get(), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    const int n = poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno != EINTR) return Look::kNone;
    if (n <= 0) continue;
    if (fds[1].revents != 0) return Look::kWoken;
    char byte;
    return recv(s.get(), &byte, 1, 0) == 1 ? Look::kAnswers : Look::kNone;
  }
}

// A session bus, where the accessibility bridge finds screen readers:
// named, or at the place GLib looks for it.
bool HasSessionBus() {
  if (!Env("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
  const std::string dir = Env("XDG_RUNTIME_DIR");
  struct stat st;
  return !dir.empty() && stat((dir + "/bus").c_str(), &st) == 0 &&
         S_ISSOCK(st.st_mode);
}

// The helper's environment: ours, with the toolkit told which display to
// take, not to probe for GL, and, where no session bus exists, not to start
// the accessibility bus's daemons (they would outlive the run).
std::vector<std::string> HelperEnvironment(DesktopBackend backend) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    if (name == "GDK_BACKEND" || name == "GDK_GL" || name == "NO_AT_BRIDGE") {
      continue;
    }
    env.emplace_back(entry);
  }
  env.emplace_back(backend == DesktopBackend::kWayland ? "GDK_BACKEND=wayland"
                                                       : "GDK_BACKEND=x11");
  env.emplace_back("GDK_GL=disable");
  if (!HasSessionBus()) env.emplace_back("NO_AT_BRIDGE=1");
  return env;
}

// The message for the helper: caption, NUL, the text.
std::string HelperMessage(const std::string& caption, const std::string& text) {
  std::string out = caption;
  out += '\0';
  out += DialogText(text, kMostChars, kMostLines);
  return out;
}

// The helper's process, ended with its group when it goes.
class Helper {
 public:
  Helper() = default;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() { End(); }

  bool Start(const std::string& path, DesktopBackend backend, int program_end,
             int error_end) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, error_end, 2);
    posix_spawn_file_actions_adddup2(&actions, program_end, 3);
    // Its own group, so that what it starts is ended with it; and signals
    // as a new program has them, not as this thread does.
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF |
                                        POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> env = HelperEnvironment(backend);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = kHelperName;
    char* argv[] = {arg0.data(), nullptr};
    const int error =
        posix_spawn(&pid_, path.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) pid_ = -1;
    return pid_ > 0;
  }

  /// Ends it, if it is still there, and collects it.
  void End() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Collect();
  }

  /// Waits for it to end; its exit status, or -1 when a signal ended it.
  int Collect() {
    if (pid_ <= 0) return status_;
    // Whatever it started in its group goes with it: while the helper is
    // not yet collected, its number cannot name another group.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) <
               0 &&
           errno == EINTR) {
    }
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A dialog taken down before it was on the screen never was: its display
// did not answer in time (the toolkit waits for one that has fallen silent).
void TakenDown(bool up, present::BoxResult* result,
               present::BoxTrouble* trouble) {
  *result = present::BoxResult::kTakenDown;
  if (!up) *trouble = present::BoxTrouble::kNotAnswering;
}

// A descriptor moved above the standard ones and descriptor 3, so that
// dup2 onto those always makes a copy the helper keeps.
int Above3(int fd) {
  if (fd < 0 || fd > 3) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
  close(fd);
  return moved;
}

}  // namespace

bool ShowDesktopBox(DesktopBackend backend, const std::string& text,
                    const std::string& caption, int wake_fd,
                    const std::atomic<bool>& taking_down,
                    const std::function<void()>& came_up, Fd* first_look,
                    present::BoxResult* result, present::BoxTrouble* trouble) {
  const std::string helper_path = HelperPath();
  if (helper_path.empty()) return false;
  if (backend == DesktopBackend::kWayland) {
    const std::string socket_path = WaylandSocket();
    if (socket_path.empty()) return false;
    switch (LookAtCompositor(socket_path, wake_fd)) {
      case Look::kAnswers:
        break;
      case Look::kNone:
        return false;
      case Look::kWoken:
        *result = present::BoxResult::kTakenDown;
        return true;
    }
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return false;
  }
  Fd program(Above3(pair[0]));
  Fd helper_end(Above3(pair[1]));
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  Fd errors(Above3(pipe_fds[0]));
  Fd errors_end(Above3(pipe_fds[1]));
  if (program.get() < 0 || helper_end.get() < 0 || errors.get() < 0 ||
      errors_end.get() < 0) {
    return false;
  }
  fcntl(program.get(), F_SETFL, O_NONBLOCK);
  fcntl(errors.get(), F_SETFL, O_NONBLOCK);
  Helper process;
  if (!process.Start(helper_path, backend, helper_end.get(),
                     errors_end.get())) {
    return false;
  }
  helper_end.Reset();
  errors_end.Reset();

  const std::string message = HelperMessage(caption, text);
  std::size_t sent = 0;
  bool up = false;
  bool confirmed = false;
  for (;;) {
    if (taking_down.load()) {
      process.End();
      TakenDown(up, result, trouble);
      return true;
    }
    const bool sending = sent < message.size();
    // The helper's standard error is read only to be dropped: its toolkit's
    // lines are not the program's. Once it is shut, it is left alone.
    pollfd fds[3] = {{program.get(),
                      static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                     {wake_fd, POLLIN, 0},
                     {errors.get(), POLLIN, 0}};
    if (poll(fds, errors.get() >= 0 ? 3 : 2, -1) < 0 && errno != EINTR) {
      process.End();
      *trouble = present::BoxTrouble::kOther;
      *result = present::BoxResult::kFailed;
      return true;
    }
    if (fds[1].revents != 0) {
      process.End();
      TakenDown(up, result, trouble);
      return true;
    }
    if (errors.get() >= 0 && fds[2].revents != 0) {
      char drop[4096];
      const ssize_t n = read(errors.get(), drop, sizeof drop);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        errors.Reset();
      }
    }
    if ((fds[0].revents & POLLOUT) != 0 && sending) {
      const ssize_t n = send(program.get(), message.data() + sent,
                             message.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (sent == message.size()) shutdown(program.get(), SHUT_WR);
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    char answer[16];
    const ssize_t n = recv(program.get(), answer, sizeof answer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    for (ssize_t i = 0; i < n; ++i) {
      if (answer[i] == kHelperUp && !up) {
        up = true;
        // The dialog's own connection holds the server now.
        first_look->Reset();
        came_up();
      }
      if (answer[i] == kHelperConfirmed) confirmed = true;
    }
    if (n > 0 && !confirmed) continue;
    // It has said its last: confirmed, or gone.
    process.Collect();
    if (confirmed) {
      *result = present::BoxResult::kConfirmed;
      return true;
    }
    if (up) {
      *trouble = present::BoxTrouble::kConnectionLost;
      *result = present::BoxResult::kFailed;
      return true;
    }
    // Never up: no toolkit, or it could not open the display.
    return false;
  }
}

}  // namespace platform
