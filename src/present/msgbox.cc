#include "present/msgbox.h"

#include <new>

namespace present {
namespace {

// How long the take-down waits for the box thread before it asks again: a
// box that was only coming up may have missed the first request.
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

// True once the thread has ended, false when it is still there after
// let_go_ms.
bool TakeDown(cthrMsgBox& thread, Box& box, std::uint32_t let_go_ms) {
  // A thread that has ended by itself (its box failed, or the user confirmed
  // just as the time ran out) needs no take-down.
  for (std::uint32_t waited = 0; !thread.WaitFor(0); waited += kLookAgainMs) {
    if (waited >= let_go_ms) return false;
    box.TakeDown();
    thread.WaitFor(kLookAgainMs);
  }
  return true;
}

// Waits for the thread to end; once its box is up, for as long as the user
// takes. False when the box has neither come up nor ended after
// coming_up_ms.
bool WaitUntilUpOrEnded(cthrMsgBox& thread, const Box& box,
                        std::uint32_t coming_up_ms) {
  for (std::uint32_t waited = 0; !thread.WaitFor(kLookAgainMs);
       waited += kLookAgainMs) {
    if (box.came_up()) return thread.WaitFor();
    if (waited >= coming_up_ms) return false;
  }
  return true;
}

}  // namespace

void cthrMsgBox::Execute() {
  try {
    if (box_.encoding() == Encoding::kOem) Saying_ = box_.OemToAnsi(Saying_);
    if (box_.Show(Saying_, kBoxCaption) == BoxResult::kConfirmed) {
      Terminate();
    }
  } catch (const std::bad_alloc&) {
    // Handed to the main flow, which reports it: an exception that left the
    // body would end the process with an abort.
    out_of_memory_ = true;
  }
}

BoxReport PresentInBox(std::string& Saying, std::uint16_t TimeoutMs, Box& box,
                       TickSource& ticks, platform::Threads& threads,
                       const Patience& patience) {
  BarsToLineBreaks(Saying);
  BoxReport report;
  auto thread = platform::MakeThread<cthrMsgBox>(Saying, box);
  if (!thread->Resume(threads)) {
    // No box comes up, as for one that failed: its time is still waited.
    report.trouble = BoxTrouble::kNoThread;
    if (TimeoutMs >= kShortestWaitMs) {
      WaitTimeout(TimeoutMs, ticks, &thread->terminated_flag());
    }
    return report;
  }
  bool never_came_up = false;
  bool ended = true;
  if (TimeoutMs < kShortestWaitMs) {
    // Without a timeout the box stays until the user confirms it: taken
    // down at once, it could never be read.
    if (!WaitUntilUpOrEnded(*thread, box, patience.coming_up_ms)) {
      never_came_up = true;
      ended = TakeDown(*thread, box, patience.let_go_ms);
    }
  } else {
    WaitTimeout(TimeoutMs, ticks, &thread->terminated_flag());
    if (!thread->Terminated()) {
      ended = TakeDown(*thread, box, patience.let_go_ms);
    }
  }
  report.trouble = box.trouble();
  report.detail = box.trouble_detail();
  report.call = box.trouble_call();
  report.came_up = box.came_up();
  // Not gone when asked: its window system does not answer. Only slow to
  // come up: it may have answered all along.
  if (report.trouble == BoxTrouble::kNone) {
    if (!ended) {
      report.trouble = BoxTrouble::kNotAnswering;
    } else if (never_came_up) {
      report.trouble = BoxTrouble::kNotInTime;
    }
  }
  if (!ended) {
    platform::TThread::Release(thread.release(), 0);
    report.left_behind = true;
    return report;
  }
  if (thread->out_of_memory()) throw std::bad_alloc();
  return report;
  // The thread object goes here, once, after its thread has ended.
}

}  // namespace present
