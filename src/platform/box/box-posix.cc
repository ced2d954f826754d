// The box on POSIX: the box's side of the handshake with its thread. It
// looks at the display first with a deadline, then shows the window of
// x11_window-posix.cc, and is woken through a pipe for the take-down.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "platform/box/box.h"
#include "platform/box/desktop_box.h"
#include "platform/box/fd-posix.h"
#include "platform/box/x11.h"
#include "platform/box/x11_probe.h"
#include "platform/box/x11_window.h"
#include "platform/text/display_name.h"

namespace platform {
namespace {

// How long a display may take to answer before the box gives up on it.
constexpr int kAnswerMs = 3000;

class SystemBox : public present::Box {
 public:
  SystemBox() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_.Reset(fds[0]);
      wake_write_.Reset(fds[1]);
    }
  }

  present::BoxResult Show(const std::string& text,
                          const std::string& caption) override {
    // A box that could not be woken could not be taken down either.
    if (wake_read_.get() < 0) return Fail(present::BoxTrouble::kOther);
    if (taking_down_.load()) return present::BoxResult::kTakenDown;
    // The desktop's own dialog where it has one, natively on Wayland first,
    // as the toolkit itself would choose; else our own box.
    Fd no_look;
    if (ShowOnDesktop(DesktopBackend::kWayland, text, caption, &no_look)) {
      return desktop_result_;
    }
    const char* name = getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
      return Fail(present::BoxTrouble::kNoDisplay);
    const XApi* x = LoadX();
    if (x == nullptr) return Fail(present::BoxTrouble::kNoLibrary);
    // Xlib would wait for good on a server that takes the connection and
    // then says nothing; a look of our own has a deadline. Where nothing
    // takes it, Xlib may know a way we do not: it fails fast there.
    // Held until Xlib's own connection is there: as the server's only
    // client, its end would reset the server, or end it.
    Fd first_look;
    const ProbeResult look = ProbeDisplay(
        ParseDisplayName(name), wake_read_.get(), kAnswerMs, &first_look);
    switch (look) {
      case ProbeResult::kAnswers:
      case ProbeResult::kNoServer:
        break;
      case ProbeResult::kNotAnswering:
        return Fail(present::BoxTrouble::kNotAnswering);
      case ProbeResult::kRefused:
        return Fail(present::BoxTrouble::kOther);
      case ProbeResult::kWoken:
        set_trouble(present::BoxTrouble::kNotAnswering);
        return present::BoxResult::kTakenDown;
    }
    if (look == ProbeResult::kAnswers &&
        ShowOnDesktop(DesktopBackend::kX11, text, caption, &first_look)) {
      return desktop_result_;
    }
    // Xlib runs on a thread of its own: where a broken connection would make
    // it end the process, that thread sleeps for good instead, and this one
    // ends, which tells the main flow. What the X thread found is shared,
    // not borrowed: this frame may go first.
    auto shown = std::make_shared<Shown>();
    const XWorkEnd end =
        RunXWork([this, x, &text, &caption, &first_look, shown] {
          Display* display = x->XOpenDisplay(nullptr);
          first_look.Reset();
          if (display == nullptr) {
            shown->trouble = present::BoxTrouble::kNoDisplay;
            return;
          }
          shown->opened = true;
          SurviveLostConnection(display);
          shown->result = RunBoxWindow(
              *x, display, text, caption, wake_read_.get(), taking_down_,
              [this] { set_came_up(); }, &shown->trouble);
        });
    switch (end) {
      case XWorkEnd::kReturned:
        set_trouble(shown->trouble);
        return shown->result;
      case XWorkEnd::kStranded:
        // A connection that broke before it was ours is no display.
        return Fail(shown->opened ? present::BoxTrouble::kConnectionLost
                                  : present::BoxTrouble::kNoDisplay);
      case XWorkEnd::kNoThread:
        break;
    }
    return Fail(present::BoxTrouble::kOther);
  }

  void TakeDown() override {
    // One byte wakes the box's event loop, whenever it gets to look; the
    // flag keeps a box that is still to come up from showing.
    if (!taking_down_.exchange(true)) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = write(wake_write_.get(), &byte, 1);
    }
  }

 private:
  present::BoxResult Fail(BoxTrouble why) {
    set_trouble(why);
    return present::BoxResult::kFailed;
  }

  // What the X thread found, for the box thread.
  struct Shown {
    bool opened = false;
    present::BoxTrouble trouble = present::BoxTrouble::kNone;
    present::BoxResult result = present::BoxResult::kFailed;
  };

  // True when the desktop's dialog was shown, its result in
  // desktop_result_.
  bool ShowOnDesktop(DesktopBackend backend, const std::string& text,
                     const std::string& caption, Fd* first_look) {
    present::BoxTrouble trouble = present::BoxTrouble::kNone;
    if (!ShowDesktopBox(
            backend, text, caption, wake_read_.get(), taking_down_,
            [this] { set_came_up(); }, first_look, &desktop_result_,
            &trouble)) {
      return false;
    }
    set_trouble(trouble);
    return true;
  }

  present::BoxResult desktop_result_ = present::BoxResult::kFailed;
  Fd wake_read_;
  Fd wake_write_;
  std::atomic<bool> taking_down_{false};
};

}  // namespace

std::unique_ptr<present::Box> NewSystemBox() {
  return std::make_unique<SystemBox>();
}

}  // namespace platform
