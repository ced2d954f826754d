// The box on POSIX, as the program sees it: the window system lives in the
// helper sagelot32-box beside the program (helper/), which may end its own
// process at any time (GDK and Xlib do when the display goes). The program
// starts it, hands it the text, keeps one deadline over it and ends its
// process group for the take-down.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/box/box.h"
#include "platform/box/helper_protocol.h"
#include "platform/platform.h"
#include "support/fd-posix.h"

extern char** environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using present::BoxResult;
using present::BoxTrouble;

// How often a helper that has said its last is looked at until it ends,
// and one that says nothing new is heard.
constexpr int kLookAgainMs = 10;

// Rounded up: a deadline is never over before its time.
int MsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())
          .count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Beside the program's real path, however long; empty with *error set
// where that path is not to be had.
std::string HelperBeside(int* error) {
  std::string path = ProgramPath(error);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  path.resize(slash + 1);
  return path + kHelperName;
}

// The helper's process and its group. Its group is signalled only while the
// helper is our uncollected child: until then its number names no other.
class Helper {
 public:
  Helper() = default;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  ~Helper() { End(); }

  /// Starts path with channel as its descriptor 3, in a group of its own,
  /// with no other descriptor of ours and signals as a new program has
  /// them. Returns 0 or the OS's code.
  int Start(const std::string& path, int channel) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (const int e = posix_spawn_file_actions_init(&actions)) return e;
    if (const int e = posix_spawnattr_init(&attr)) {
      posix_spawn_file_actions_destroy(&actions);
      return e;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The toolkit's own lines on standard error are not the program's.
    int error =
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0) {
      error = posix_spawn_file_actions_addopen(&actions, 1, "/dev/null",
                                               O_WRONLY, 0);
    }
    if (error == 0) {
      error = posix_spawn_file_actions_addopen(&actions, 2, "/dev/null",
                                               O_WRONLY, 0);
    }
    if (error == 0) {
      error =
          posix_spawn_file_actions_adddup2(&actions, channel, kHelperChannel);
    }
    // Nothing else of ours: what the caller handed us without close-on-exec.
    for (const int fd : support::InheritableFrom(kHelperChannel + 1)) {
      if (error == 0) error = posix_spawn_file_actions_addclose(&actions, fd);
    }
    if (error == 0) error = posix_spawnattr_setsigmask(&attr, &none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attr, &all);
    if (error == 0) error = posix_spawnattr_setpgroup(&attr, 0);
    if (error == 0) {
      error = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF |
                                                  POSIX_SPAWN_SETPGROUP);
    }
    // The helper checks that the program that started it is still there.
    std::string arg0 = kHelperName;
    std::string parent = std::to_string(getpid());
    char* argv[] = {arg0.data(), parent.data(), nullptr};
    if (error == 0) {
      error = posix_spawn(&pid_, path.c_str(), &actions, &attr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) pid_ = -1;
    return error;
  }

  /// True once it has ended (still uncollected), or is no child of ours.
  bool Ended() {
    if (pid_ <= 0) return true;
    siginfo_t info{};
    const int r = waitid(P_PID, static_cast<id_t>(pid_), &info,
                         WEXITED | WNOHANG | WNOWAIT);
    if (r < 0 && errno == ECHILD) {
      pid_ = -1;  // collected by someone else: its number is not ours
      return true;
    }
    return r == 0 && info.si_pid == pid_;
  }

  /// Ends it and its group, if still there, and collects it.
  void End() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    Collect();
  }

  /// Waits for it to end, at most kHelperLetGoMs while wake_fd stays quiet,
  /// then ends it; collects it with what is left of its group.
  void CollectWithin(int wake_fd) {
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(kHelperLetGoMs);
    while (!Ended() && MsLeft(deadline) > 0) {
      pollfd p{wake_fd, POLLIN, 0};
      if (poll(&p, 1, kLookAgainMs) > 0) break;
    }
    End();
  }

  /// How it ended: its signal, or its exit status.
  int signal() const { return signal_; }
  int status() const { return status_; }

 private:
  void Collect() {
    if (pid_ <= 0) return;
    int status = 0;
    pid_t r;
    while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (r < 0) return;
    if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
    if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
  }

  pid_t pid_ = -1;
  int signal_ = 0;
  int status_ = 0;
};

BoxTrouble FromWord(char word) {
  namespace w = helper_word;
  switch (word) {
    case w::kNoDisplayNamed:
      return BoxTrouble::kNoDisplayNamed;
    case w::kNoDisplay:
      return BoxTrouble::kNoDisplay;
    case w::kNoCompositor:
      return BoxTrouble::kNoCompositor;
    case w::kNoDisplayEither:
      return BoxTrouble::kNoDisplayEither;
    case w::kNoLibrary:
      return BoxTrouble::kNoLibrary;
    case w::kNoToolkit:
      return BoxTrouble::kNoToolkit;
    case w::kNotAnswering:
      return BoxTrouble::kNotAnswering;
    case w::kRefused:
      return BoxTrouble::kRefused;
    case w::kNotInTime:
      return BoxTrouble::kNotInTime;
    case w::kNeverShown:
      return BoxTrouble::kNeverShown;
    case w::kConnectionLost:
      return BoxTrouble::kConnectionLost;
    case w::kOther:
      return BoxTrouble::kOther;
    default:
      return BoxTrouble::kNone;
  }
}

// What the helper has said so far, held to the order helper_protocol.h
// allows.
class Answers {
 public:
  /// Takes its next word; false when it changes nothing (a stage or an up
  /// said again).
  bool Take(char word) {
    namespace w = helper_word;
    if (wrong_) return false;
    const BoxTrouble why = FromWord(word);
    if (last_said_) {
      wrong_ = true;
    } else if (word == w::kLooking || word == w::kStartingToolkit ||
               word == w::kWindowMade) {
      if (up_) {
        wrong_ = true;
      } else {
        const bool changed = stage_ != word;
        stage_ = word;
        return changed;
      }
    } else if (word == w::kUp) {
      const bool changed = !up_;
      up_ = true;
      return changed;
    } else if (word == w::kConfirmed && up_) {
      confirmed_ = true;
      last_said_ = true;
    } else if (why != BoxTrouble::kNone &&
               (!up_ || why == BoxTrouble::kConnectionLost)) {
      why_ = why;
      last_said_ = true;
    } else {
      wrong_ = true;
    }
    return true;
  }

  bool up() const { return up_; }
  bool confirmed() const { return confirmed_; }
  /// The confirmation or a why: the helper is to end now.
  bool last_said() const { return last_said_; }
  /// It said something the protocol does not allow.
  bool wrong() const { return wrong_; }
  char stage() const { return stage_; }
  BoxTrouble why() const { return why_; }

 private:
  bool up_ = false;
  bool confirmed_ = false;
  bool last_said_ = false;
  bool wrong_ = false;
  char stage_ = 0;
  BoxTrouble why_ = BoxTrouble::kNone;
};

class SystemBox : public present::Box {
 public:
  SystemBox(std::string helper, int up_ms, int path_error = 0)
      : helper_(std::move(helper)), up_ms_(up_ms), path_error_(path_error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_.Reset(fds[0]);
      wake_write_.Reset(fds[1]);
    } else {
      wake_error_ = errno;
    }
  }

  BoxResult Show(const std::string& text, const std::string& caption) override {
    // A box that could not be woken could not be taken down either.
    if (wake_error_ != 0)
      return Fail(BoxTrouble::kSystemCall, wake_error_, "pipe2");
    if (taking_down_.load()) return BoxResult::kTakenDown;
    if (path_error_ != 0) return Fail(BoxTrouble::kHelperFailed, path_error_);
    if (helper_.empty()) return Fail(BoxTrouble::kHelperMissing);
    // Missing is only what is not there; one that is there and cannot be
    // run says why. Asked before the start: not every posix_spawn can tell
    // why its exec failed (under qemu-user the child only ends with 127).
    if (access(helper_.c_str(), F_OK) != 0) {
      return errno == ENOENT ? Fail(BoxTrouble::kHelperMissing)
                             : Fail(BoxTrouble::kHelperFailed, errno);
    }
    if (access(helper_.c_str(), X_OK) != 0) {
      return Fail(BoxTrouble::kHelperFailed, errno);
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
      return Fail(BoxTrouble::kSystemCall, errno, "socketpair");
    }
    support::Fd channel(pair[0]);
    support::Fd helper_end(pair[1]);
    if (fcntl(channel.get(), F_SETFL, O_NONBLOCK) != 0) {
      return Fail(BoxTrouble::kSystemCall, errno, "fcntl");
    }
    Helper helper;
    if (const int error = helper.Start(helper_, helper_end.get())) {
      return Fail(BoxTrouble::kHelperFailed, error);
    }
    helper_end.Reset();
    std::string message = caption;
    message += '\0';
    message += text;
    return Converse(helper, channel.get(), message);
  }

  void TakeDown() override {
    // One byte wakes the box thread, whenever it gets to look; the flag
    // keeps a box that is still to start from starting.
    if (!taking_down_.exchange(true)) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t n = write(wake_write_.get(), &byte, 1);
    }
  }

 private:
  BoxResult Fail(BoxTrouble why, int detail = 0, const char* call = nullptr) {
    set_trouble(why, detail, call);
    return BoxResult::kFailed;
  }

  // Sends the message and listens until the helper has said its last and
  // ended, the take-down comes or its time to come up is over. The deadline
  // holds whatever it says; a helper that says nothing new is heard only
  // every kLookAgainMs, so that one that floods the channel is not read as
  // fast as it writes.
  BoxResult Converse(Helper& helper, int channel, const std::string& message) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(up_ms_);
    Clock::time_point let_go;  // once its last word is in
    std::size_t sent = 0;
    bool paused = false;
    Answers answers;
    for (;;) {
      int wait_ms = -1;
      if (answers.last_said()) {
        wait_ms = MsLeft(let_go);
        if (wait_ms == 0) {
          helper.End();
          return Decide(answers, helper);
        }
      } else if (!answers.up()) {
        wait_ms = MsLeft(deadline);
        if (wait_ms == 0) {
          helper.End();
          return Fail(Silence(answers.stage(), WaitEnd::kHelperTimeOver));
        }
      }
      if (paused && (wait_ms < 0 || wait_ms > kLookAgainMs)) {
        wait_ms = kLookAgainMs;
      }
      const bool sending = sent < message.size();
      pollfd fds[2] = {
          {paused ? -1 : channel,
           static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
          {wake_read_.get(), POLLIN, 0}};
      const int n = poll(fds, 2, wait_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        helper.End();
        return Fail(BoxTrouble::kSystemCall, error, "poll");
      }
      paused = false;
      if (fds[1].revents != 0 || taking_down_.load()) {
        helper.End();
        if (answers.last_said()) return Decide(answers, helper);
        if (!answers.up()) {
          set_trouble(Silence(answers.stage(), WaitEnd::kTakenDown));
        }
        return BoxResult::kTakenDown;
      }
      if ((fds[0].revents & POLLOUT) != 0 && sending) {
        const ssize_t s = send(channel, message.data() + sent,
                               message.size() - sent, MSG_NOSIGNAL);
        if (s > 0) {
          sent += static_cast<std::size_t>(s);
          if (sent == message.size()) shutdown(channel, SHUT_WR);
        } else if (s < 0 && (errno == EPIPE || errno == ECONNRESET)) {
          sent = message.size();  // it reads no more: its words say why
        } else if (s < 0 && errno != EAGAIN && errno != EINTR) {
          const int error = errno;
          helper.End();
          return Fail(BoxTrouble::kSystemCall, error, "send");
        }
      }
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char words[64];
      const ssize_t got = recv(channel, words, sizeof words, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got < 0 && errno != ECONNRESET) {
        const int error = errno;
        helper.End();
        return Fail(BoxTrouble::kSystemCall, error, "recv");
      }
      if (got > 0) {
        bool changed = false;
        for (ssize_t i = 0; i < got; ++i) changed |= answers.Take(words[i]);
        if (answers.up() && !came_up()) set_came_up();
        if (answers.wrong()) {
          helper.End();
          return Fail(BoxTrouble::kHelperWrong);
        }
        if (answers.last_said() && let_go == Clock::time_point()) {
          let_go = Clock::now() + std::chrono::milliseconds(kHelperLetGoMs);
        }
        paused = !changed;
        continue;
      }
      // Its end of the socket is shut: it has ended, or is about to.
      helper.CollectWithin(wake_read_.get());
      return Decide(answers, helper);
    }
  }

  // What the helper's last word, or else its end, says.
  BoxResult Decide(const Answers& answers, const Helper& helper) {
    if (answers.confirmed()) return BoxResult::kConfirmed;
    if (answers.why() != BoxTrouble::kNone) return Fail(answers.why());
    if (helper.signal() != 0) {
      return Fail(BoxTrouble::kHelperSignal, helper.signal());
    }
    return Fail(BoxTrouble::kHelperExit, helper.status());
  }

  // What ended the wait for a box that is not up.
  enum class WaitEnd { kHelperTimeOver, kTakenDown };

  // Why a box is not up when the run's time is over, or the helper's: a
  // display still looked at does not answer; past that, the box was on its
  // way, and a window made that never showed in all the helper's time
  // never will.
  static BoxTrouble Silence(char stage, WaitEnd end) {
    if (stage == helper_word::kLooking) return BoxTrouble::kNotAnswering;
    if (stage == helper_word::kWindowMade && end == WaitEnd::kHelperTimeOver) {
      return BoxTrouble::kNeverShown;
    }
    return BoxTrouble::kNotInTime;
  }

  const std::string helper_;
  const int up_ms_;
  const int path_error_;  // why the program's own path was not to be had
  int wake_error_ = 0;    // why there is no pipe to wake the box thread
  support::Fd wake_read_;
  support::Fd wake_write_;
  std::atomic<bool> taking_down_{false};
};

}  // namespace

std::unique_ptr<present::Box> NewSystemBox() {
  int error = 0;
  std::string helper = HelperBeside(&error);
  return std::make_unique<SystemBox>(std::move(helper), kHelperUpMs, error);
}

std::unique_ptr<present::Box> NewSystemBox(const std::string& helper_path,
                                           int up_ms) {
  return std::make_unique<SystemBox>(helper_path, up_ms);
}

}  // namespace platform
