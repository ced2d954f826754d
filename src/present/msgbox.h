// The saying in a message box on a thread of its own, while the main flow
// watches the clock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/box.h"
#include "platform/thread.h"
#include "present/wait.h"

namespace present {

inline constexpr char kBoxCaption[] = "Sagelot32";

/// The box thread: converts Saying to the ANSI code page, shows it and sets
/// the terminated flag, the acknowledged flag, when the user confirms.
class cthrMsgBox : public platform::TThread {
 public:
  cthrMsgBox(std::string& Saying, platform::Box& box)
      : Saying_(Saying), box_(box) {}

 protected:
  void Execute() override;

 private:
  std::string& Saying_;
  platform::Box& box_;
};

/// Shows Saying in box: turns its bars into CR LF, starts a cthrMsgBox and,
/// when TimeoutMs is 1000 or more, waits until more than TimeoutMs ms have
/// passed or the user has confirmed; an unconfirmed box is then taken down.
/// With a smaller TimeoutMs the box stays until the user confirms it. Returns
/// only after the box thread has ended. Saying is the box thread's from the
/// start until then.
void PresentInBox(std::string& Saying, std::uint16_t TimeoutMs,
                  platform::Box& box, TickSource& ticks);

}  // namespace present
