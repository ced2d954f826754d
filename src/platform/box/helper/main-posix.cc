// sagelot32-box: the program's message box on Linux, in a process of its
// own, so that nothing a window system does to a process (GDK and Xlib end
// theirs when the display goes) reaches the program. It tries, in order,
// the desktop's dialog on a Wayland compositor, the desktop's dialog on the
// X display, and a box of its own on the X display; it tells the program
// where it is and why there is no box (helper_protocol.h). The program
// keeps the deadline and ends this process's group for the take-down.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/box/fd-posix.h"
#include "platform/box/helper/box_layout.h"
#include "platform/box/helper/display_name.h"
#include "platform/box/helper/gtk_dialog.h"
#include "platform/box/helper/looks.h"
#include "platform/box/helper/x11.h"
#include "platform/box/helper/x11_box.h"
#include "platform/box/helper_protocol.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
namespace word = helper_word;

// How long a display may take to answer the first look.
constexpr int kAnswerMs = 3000;
// How long the desktop's dialog has to get on the screen before the own
// box takes over (a session bus that never answers holds GTK for good).
constexpr int kGtkShareMs = 3000;
// What of a saying the dialog is given: a screenful and more, not a file.
constexpr int kMostChars = 160;
constexpr std::size_t kMostLines = 80;

void Tell(char what) {
  [[maybe_unused]] const ssize_t n = write(kHelperChannel, &what, 1);
}

[[noreturn]] void End(char why) {
  Tell(why);
  _exit(1);
}

[[noreturn]] void LostConnection() { End(word::kConnectionLost); }

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

// Where the compositor listens: WAYLAND_DISPLAY, a name in XDG_RUNTIME_DIR
// or a path.
std::string WaylandSocket() {
  const std::string name = Env("WAYLAND_DISPLAY");
  if (name.empty() || name[0] == '/') return name;
  const std::string dir = Env("XDG_RUNTIME_DIR");
  return dir.empty() ? std::string() : dir + "/" + name;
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

enum class Dialog { kConfirmed, kLost, kNoToolkit, kNotUp };

// The desktop's dialog in a child process, given its share of the time to
// come up. Its up and its confirmation go on to the program; first_look is
// closed once the dialog holds the server.
Dialog ShowDialog(const char* backend, const std::string& caption,
                  const std::string& text, Fd* first_look) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Dialog::kNotUp;
  Fd from_dialog(fds[0]);
  Fd to_helper(fds[1]);
  // Until GTK has its connection, a silence is the display's.
  Tell(word::kLooking);
  const pid_t child = fork();
  if (child < 0) return Dialog::kNotUp;
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(kHelperChannel);
    setenv("GDK_BACKEND", backend, 1);
    // No GL probe; and where no session bus exists, no accessibility bus
    // daemons that would outlive the run.
    setenv("GDK_GL", "disable", 1);
    if (!HasSessionBus()) setenv("NO_AT_BRIDGE", "1", 1);
    RunGtkDialog(to_helper.get(), caption, text);
  }
  to_helper.Reset();
  const auto deadline = Clock::now() + std::chrono::milliseconds(kGtkShareMs);
  bool up = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - Clock::now())
                          .count();
    pollfd p{from_dialog.get(), POLLIN, 0};
    const int n = poll(&p, 1, up ? -1 : static_cast<int>(left > 0 ? left : 0));
    if (n < 0 && errno == EINTR) continue;
    char got = 0;
    const ssize_t r = n > 0 ? read(from_dialog.get(), &got, 1) : -1;
    if (r < 0 && n > 0 && errno == EINTR) continue;
    if (r == 1 && got == word::kUp) {
      up = true;
      first_look->Reset();
      Tell(word::kUp);
      continue;
    }
    if (r == 1 && got == word::kWindowMade) {
      Tell(word::kWindowMade);
      continue;
    }
    if (r == 1 && got == word::kConfirmed) {
      Tell(word::kConfirmed);
      _exit(0);
    }
    if (r == 1) continue;
    // Not up in its time, or gone.
    if (r < 0) kill(child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (up) return Dialog::kLost;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kGtkExitNoToolkit) {
      return Dialog::kNoToolkit;
    }
    return Dialog::kNotUp;
  }
}

// The box of our own on the X display, once the desktop's dialog is not to
// be had there.
[[noreturn]] void ShowOwnBox(const std::string& caption,
                             const std::string& text, Fd* first_look) {
  const XApi* x = LoadX(&LostConnection);
  if (x == nullptr) End(word::kNoLibrary);
  Tell(word::kLooking);
  Display* display = x->XOpenDisplay(nullptr);
  // Xlib's own connection holds the server now.
  first_look->Reset();
  if (display == nullptr) End(word::kNoDisplay);
  Tell(word::kWindowMade);
  if (!RunBoxWindow(*x, display, text, caption, [] { Tell(word::kUp); })) {
    End(word::kOther);
  }
  Tell(word::kConfirmed);
  _exit(0);
}

char LookWord(Look look) {
  return look == Look::kNotAnswering ? word::kNotAnswering : word::kNoDisplay;
}

[[noreturn]] void ShowBox(const std::string& caption, const std::string& text) {
  const std::string dialog_text = DialogText(text, kMostChars, kMostLines);
  const std::string compositor = WaylandSocket();
  const std::string display = Env("DISPLAY");
  if (compositor.empty() && display.empty()) End(word::kNoDisplayNamed);
  Fd no_look;
  // Natively on Wayland first, as the toolkit itself would choose.
  char why = word::kNoDisplay;
  if (!compositor.empty()) {
    Tell(word::kLooking);
    const Look look = LookAtCompositor(compositor, kAnswerMs);
    why = LookWord(look);
    if (look == Look::kAnswers) {
      switch (ShowDialog("wayland", caption, dialog_text, &no_look)) {
        case Dialog::kConfirmed:
          _exit(0);
        case Dialog::kLost:
          End(word::kConnectionLost);
        case Dialog::kNoToolkit:
          why = word::kNoToolkit;
          break;
        case Dialog::kNotUp:
          why = word::kNeverShown;
          break;
      }
    }
  }
  if (display.empty()) End(why);
  Tell(word::kLooking);
  Fd first_look;
  const Look look =
      LookAtDisplay(ParseDisplayName(display), kAnswerMs, &first_look);
  switch (look) {
    case Look::kAnswers:
      break;
    case Look::kNoServer:
      // Xlib may know a way to the display that the look does not.
      ShowOwnBox(caption, text, &first_look);
    case Look::kNotAnswering:
      End(word::kNotAnswering);
    case Look::kRefused:
      End(word::kRefused);
  }
  switch (ShowDialog("x11", caption, dialog_text, &first_look)) {
    case Dialog::kConfirmed:
      _exit(0);
    case Dialog::kLost:
      End(word::kConnectionLost);
    case Dialog::kNoToolkit:
    case Dialog::kNotUp:
      break;
  }
  ShowOwnBox(caption, text, &first_look);
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
  // Not past the program, and not for another: the program may have ended
  // before the line above, and then the parent is another process.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 2 || getppid() != std::atoi(argv[1])) return 1;
  // Nothing of the program's but the socket, whatever started it.
  for (const int fd : platform::InheritableFrom(platform::kHelperChannel + 1)) {
    close(fd);
  }
  if (fcntl(platform::kHelperChannel, F_SETFD, FD_CLOEXEC) != 0) return 1;
  std::string message;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(platform::kHelperChannel, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) platform::End(platform::word::kOther);
    if (n == 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t nul = message.find('\0');
  if (nul == std::string::npos) platform::End(platform::word::kOther);
  platform::ShowBox(message.substr(0, nul), message.substr(nul + 1));
}
