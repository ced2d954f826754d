// The saying in a message box on a thread of its own, while the main flow
// watches the clock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/thread.h"
#include "present/box.h"
#include "present/console.h"

namespace present {

inline constexpr char kBoxCaption[] = "Sagelot32";

/// The most of a saying a box is given: more than any screen can show, so
/// every box that gets this much cuts it with its own last line "…".
inline constexpr std::uint64_t kBoxMostBytes = 1024 * 1024;

/// How long the main flow waits for a box thread that does not do what it
/// should: the program must not hang because a window system does.
struct Patience {
  /// After the take-down, for the thread to end.
  std::uint32_t let_go_ms = 2000;
  /// Without a timeout, for the box to come up (or fail).
  std::uint32_t coming_up_ms = 15000;
};

/// The box thread: converts an OEM Saying to the ANSI code page, shows it
/// and sets the terminated flag, the acknowledged flag, when the user
/// confirms.
class cthrMsgBox : public platform::TThread {
 public:
  cthrMsgBox(std::string& Saying, Box& box) : Saying_(Saying), box_(box) {}

  /// True when the body ran out of memory; read after the thread ended.
  bool out_of_memory() const { return out_of_memory_; }

 protected:
  ~cthrMsgBox() override = default;
  void Execute() override;

 private:
  std::string& Saying_;
  Box& box_;
  bool out_of_memory_ = false;
};

/// How the box went.
struct BoxReport {
  /// Why no box came up, or why it went away by itself; kNone when it was
  /// shown and then confirmed or taken down.
  BoxTrouble trouble = BoxTrouble::kNone;
  /// The number that goes with it (Box::trouble_detail).
  int detail = 0;
  /// The call that failed, for kSystemCall (Box::trouble_call).
  const char* call = nullptr;
  /// True when the box was on the screen before the trouble.
  bool came_up = false;
  /// Set when the box thread did not end within let_go_ms of the take-down.
  /// Its object is left to it, but it still uses Saying and the box, so the
  /// caller must end the process while they are there, without destroying
  /// them.
  bool left_behind = false;
};

/// Shows Saying in box: turns its bars into CR LF, starts a cthrMsgBox and,
/// when TimeoutMs is 1000 or more, waits until more than TimeoutMs ms have
/// passed or the user has confirmed; an unconfirmed box is then taken down.
/// With a smaller TimeoutMs a box that came up stays until the user confirms
/// it; one that has neither come up nor failed after coming_up_ms is taken
/// down. A taken-down box thread is waited for at most let_go_ms. The thread
/// comes from `threads`; where it gets none, no box comes up (kNoThread) and
/// the wait still runs its time. Saying is the box thread's from the start
/// until the thread has ended. Throws std::bad_alloc when the box thread ran
/// out of memory.
BoxReport PresentInBox(std::string& Saying, std::uint16_t TimeoutMs, Box& box,
                       TickSource& ticks,
                       platform::Threads& threads = platform::SystemThreads(),
                       const Patience& patience = {});

}  // namespace present
