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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/fd-posix.h"
#include "box_helper/box_layout.h"
#include "box_helper/display_name.h"
#include "box_helper/gtk_dialog.h"
#include "box_helper/looks.h"
#include "box_helper/x11.h"
#include "box_helper/x11_box.h"
#include "platform/box/helper_protocol.h"

namespace box_helper {
namespace {

using Clock = std::chrono::steady_clock;
namespace word = platform::helper_word;

// How long a display may take to answer the first look.
constexpr int kAnswerMs = 3000;
// How long the desktop's dialog has to get on the screen before the own
// box takes over (a session bus that never answers holds GTK for good).
constexpr int kGtkShareMs = 3000;
// While GTK starts, how often the display is looked at again, and how long
// it has to answer: GTK may wait on it, or on something else (a bus, fonts).
constexpr int kLookAgainMs = 500;
constexpr int kAnswerAgainMs = 300;
// What of a saying the dialog is given: a screenful and more, not a file.
constexpr int kMostChars = 160;
constexpr std::size_t kMostLines = 80;

void Tell(char what) {
  // A word lost would leave the program with an order it cannot believe.
  while (write(platform::kHelperChannel, &what, 1) < 0 && errno == EINTR) {
  }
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
// or a path; empty where it names none.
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

// When its time was over, GTK had not started (kSlow), or had not while the
// display gave no answer (kSilent); kNotUp: it failed, or its window never
// showed.
enum class Dialog { kConfirmed, kLost, kNoToolkit, kSlow, kSilent, kNotUp };

// The display's answer to another look, within ms.
using LookAgain = std::function<Look(int ms)>;

// The desktop's dialog in a child process, given its share of the time to
// come up. Its up and its confirmation go on to the program; first_look is
// closed once the dialog holds the server. Until GTK has a window on its
// way, the display is looked at again now and then, so that the program
// knows whose silence it is.
Dialog ShowDialog(const char* backend, const std::string& caption,
                  const std::string& text, support::Fd* first_look,
                  const LookAgain& look_again) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Dialog::kNotUp;
  support::Fd from_dialog(fds[0]);
  support::Fd to_helper(fds[1]);
  Tell(word::kStartingToolkit);
  const pid_t child = fork();
  if (child < 0) return Dialog::kNotUp;
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(platform::kHelperChannel);
    setenv("GDK_BACKEND", backend, 1);
    // No GL probe; and where no session bus exists, no accessibility bus
    // daemons that would outlive the run.
    setenv("GDK_GL", "disable", 1);
    if (!HasSessionBus()) setenv("NO_AT_BRIDGE", "1", 1);
    RunGtkDialog(to_helper.get(), caption, text);
  }
  to_helper.Reset();
  const auto deadline = Clock::now() + std::chrono::milliseconds(kGtkShareMs);
  auto next_look = Clock::now() + std::chrono::milliseconds(kLookAgainMs);
  bool up = false;
  bool made = false;
  bool silent = false;  // the display gave the last look again no answer
  const auto ms_until = [](Clock::time_point t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now())
            .count();
    return static_cast<int>(std::max<decltype(ms)>(ms, 0));
  };
  for (;;) {
    const int left = ms_until(deadline);
    const bool looks = !up && !made;
    const int wait = up      ? -1
                     : looks ? std::min(left, ms_until(next_look))
                             : left;
    pollfd p{from_dialog.get(), POLLIN, 0};
    const int n = poll(&p, 1, wait);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 && looks && ms_until(deadline) > 0) {
      // A look cut short by the end of GTK's time would find a silence
      // that is not there.
      const Look look = ms_until(deadline) >= kAnswerAgainMs
                            ? look_again(kAnswerAgainMs)
                            : Look::kNoServer;
      if (look == Look::kAnswers || look == Look::kNotAnswering) {
        if (silent != (look == Look::kNotAnswering)) {
          silent = !silent;
          Tell(silent ? word::kLooking : word::kStartingToolkit);
        }
      }
      next_look = Clock::now() + std::chrono::milliseconds(kLookAgainMs);
      continue;
    }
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
      made = true;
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
    if (n != 0 || made) return Dialog::kNotUp;
    return silent ? Dialog::kSilent : Dialog::kSlow;
  }
}

// The box of our own on the X display, once the desktop's dialog is not to
// be had there. no_display is the word for an X display that is not there
// either.
[[noreturn]] void ShowOwnBox(const std::string& caption,
                             const std::string& text, support::Fd* first_look,
                             char no_display) {
  const XApi* x = LoadX(&LostConnection);
  if (x == nullptr) End(word::kNoLibrary);
  Tell(word::kLooking);
  Display* display = x->XOpenDisplay(nullptr);
  // Xlib's own connection holds the server now.
  first_look->Reset();
  if (display == nullptr) End(no_display);
  Tell(word::kWindowMade);
  if (!RunBoxWindow(*x, display, text, caption, [] { Tell(word::kUp); })) {
    End(word::kOther);
  }
  Tell(word::kConfirmed);
  _exit(0);
}

[[noreturn]] void ShowBox(const std::string& caption, const std::string& text) {
  const std::string dialog_text = DialogText(text, kMostChars, kMostLines);
  // WAYLAND_DISPLAY may name no socket at all (no XDG_RUNTIME_DIR for a
  // name): it was still the user's choice.
  const bool compositor_named = !Env("WAYLAND_DISPLAY").empty();
  const std::string compositor = WaylandSocket();
  const std::string display = Env("DISPLAY");
  if (!compositor_named && display.empty()) End(word::kNoDisplayNamed);
  support::Fd no_look;
  // Natively on Wayland first, as the toolkit itself would choose. Why
  // there was no box there; and the word for an X display that is not there
  // either: what the compositor or its dialog did is told, as a run that
  // ended during the look at it or the dialog's start tells it.
  char why = 0;
  char no_display = word::kNoDisplay;
  if (compositor_named) {
    Tell(word::kLooking);
    const Look look = compositor.empty()
                          ? Look::kNoServer
                          : LookAtCompositor(compositor, kAnswerMs);
    why =
        look == Look::kNotAnswering ? word::kNotAnswering : word::kNoCompositor;
    no_display = look == Look::kNotAnswering ? word::kNotAnswering
                                             : word::kNoDisplayEither;
    if (look == Look::kAnswers) {
      no_display = word::kNoDisplay;
      const LookAgain look_again = [&compositor](int ms) {
        return LookAtCompositor(compositor, ms);
      };
      switch (
          ShowDialog("wayland", caption, dialog_text, &no_look, look_again)) {
        case Dialog::kConfirmed:
          _exit(0);
        case Dialog::kLost:
          End(word::kConnectionLost);
        case Dialog::kNoToolkit:
          why = word::kNoToolkit;
          break;
        case Dialog::kSlow:
          why = no_display = word::kNotInTime;
          break;
        case Dialog::kSilent:
          why = no_display = word::kNotAnswering;
          break;
        case Dialog::kNotUp:
          why = no_display = word::kNeverShown;
          break;
      }
    }
  }
  if (display.empty()) End(why);
  Tell(word::kLooking);
  support::Fd first_look;
  const DisplayAddress address = ParseDisplayName(display);
  const Look look = LookAtDisplay(address, kAnswerMs, &first_look);
  switch (look) {
    case Look::kAnswers:
      break;
    case Look::kNoServer:
      // Xlib may know a way to the display that the look does not.
      ShowOwnBox(caption, text, &first_look, no_display);
    case Look::kNotAnswering:
      End(word::kNotAnswering);
    case Look::kRefused:
      End(word::kRefused);
  }
  const LookAgain look_again = [&address](int ms) {
    support::Fd answered;
    return LookAtDisplay(address, ms, &answered);
  };
  switch (ShowDialog("x11", caption, dialog_text, &first_look, look_again)) {
    case Dialog::kConfirmed:
      _exit(0);
    case Dialog::kLost:
      End(word::kConnectionLost);
    case Dialog::kNoToolkit:
    case Dialog::kSlow:
    case Dialog::kSilent:
    case Dialog::kNotUp:
      break;
  }
  ShowOwnBox(caption, text, &first_look, word::kNoDisplay);
}

}  // namespace
}  // namespace box_helper

int main(int argc, char** argv) {
  // Not past the program, and not for another: the program may have ended
  // before the line above, and then the parent is another process.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc < 2 || getppid() != std::atoi(argv[1])) return 1;
  // Nothing of the program's but the socket, whatever started it.
  for (const int fd : support::InheritableFrom(platform::kHelperChannel + 1)) {
    close(fd);
  }
  if (fcntl(platform::kHelperChannel, F_SETFD, FD_CLOEXEC) != 0) return 1;
  std::string message;
  char buffer[16384];
  for (;;) {
    const ssize_t n = read(platform::kHelperChannel, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) box_helper::End(box_helper::word::kOther);
    if (n == 0) break;
    message.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t nul = message.find('\0');
  if (nul == std::string::npos) box_helper::End(box_helper::word::kOther);
  box_helper::ShowBox(message.substr(0, nul), message.substr(nul + 1));
}
