#include "present/msgbox.h"

namespace present {
namespace {

// How long the take-down waits for the box thread before it looks for the
// box again: a box that is only coming up may not have seen the first try.
constexpr std::uint32_t kLookAgainMs = 20;

void BarsToLineBreaks(std::string& Saying) {
  std::string out;
  out.reserve(Saying.size());
  for (const char c : Saying) {
    if (c == '|') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  Saying = std::move(out);
}

void TakeDown(cthrMsgBox& thread, platform::Box& box) {
  // A thread that has ended by itself (its box failed, or the user confirmed
  // just as the time ran out) needs no take-down.
  while (!thread.WaitFor(0)) {
    box.TakeDown();
    thread.WaitFor(kLookAgainMs);
  }
}

}  // namespace

void cthrMsgBox::Execute() {
  Saying_ = platform::OemToAnsi(Saying_);
  if (box_.Show(Saying_, kBoxCaption) == platform::BoxResult::kConfirmed) {
    Terminate();
  }
}

void PresentInBox(std::string& Saying, std::uint16_t TimeoutMs,
                  platform::Box& box, TickSource& ticks) {
  BarsToLineBreaks(Saying);
  cthrMsgBox thread(Saying, box);
  // A thread that cannot start shows nothing: like a box that failed.
  thread.Resume();
  if (TimeoutMs < kShortestWaitMs) {
    // Without a timeout the box stays until the user confirms it: taken
    // down at once, it could never be read.
    thread.WaitFor();
    return;
  }
  WaitTimeout(TimeoutMs, ticks, &thread.terminated_flag());
  if (!thread.Terminated()) TakeDown(thread, box);
  thread.WaitFor();
  // The thread object goes here, once, after its thread has ended.
}

}  // namespace present
