#include <atomic>
#include <cstring>

#include "platform/box/box.h"
#include "platform/box/fit_text.h"
#include "platform/code_pages.h"
#include "support/wtf8.h"
#include "support/win32.h"

namespace platform {
namespace {

// One OK button, no icon, modal to the task, brought to the foreground.
constexpr UINT kStyle = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
static_assert(kStyle == 0x00012000);

// How often the box's own thread looks whether it was asked to go: a box
// that came up only after the take-down then goes too.
constexpr UINT kLookMs = 50;

BOOL CALLBACK CloseIfMessageBox(HWND window, LPARAM) {
  // The thread owns other windows too (an IME window, for one); the box is
  // the one of the dialog class.
  char name[16];
  if (GetClassNameA(window, name, sizeof name) > 0 &&
      std::strcmp(name, "#32770") == 0) {
    PostMessageA(window, WM_CLOSE, 0, 0);
  }
  return TRUE;
}

// A UTF-8 saying goes in as UTF-16, which shows its letters whatever the
// ANSI code page; an OEM one as the ANSI bytes OemToAnsi made of it. A text
// too big for the screen would push the box's OK off it: it is cut to fit.
int ShowMessageBox(const std::string& text, const std::string& caption,
                   present::Encoding encoding) {
  if (encoding != present::Encoding::kUtf8) {
    const std::string shown = FitAnsiToScreen(text);
    return MessageBoxA(nullptr, shown.c_str(), caption.c_str(), kStyle);
  }
  // Each ill-formed piece shows as U+FFFD.
  std::u16string wide_text;
  std::u16string wide_caption;
  support::Utf16FromWtf8(text, &wide_text);
  support::Utf16FromWtf8(caption, &wide_caption);
  const std::wstring shown = FitWideToScreen(
      std::wstring(wide_text.begin(), wide_text.end()), L"\u2026");
  return MessageBoxW(nullptr, shown.c_str(),
                     reinterpret_cast<LPCWSTR>(wide_caption.c_str()), kStyle);
}

class SystemBox;
// The box shown on this thread, for the timer.
thread_local SystemBox* shown_here = nullptr;

class SystemBox : public present::Box {
 public:
  std::string OemToAnsi(const std::string& text) const override {
    return platform::OemToAnsi(text);
  }

  present::BoxResult Show(const std::string& text,
                          const std::string& caption) override {
    thread_id_.store(GetCurrentThreadId());
    if (taking_down_.load()) return present::BoxResult::kTakenDown;
    // The box's message loop runs the thread's timers.
    shown_here = this;
    const UINT_PTR timer = SetTimer(nullptr, 0, kLookMs, &LookAgain);
    // As near as the system lets us see: the box is up once this call
    // blocks.
    set_came_up();
    const int result = ShowMessageBox(text, caption, encoding());
    if (timer != 0) KillTimer(nullptr, timer);
    shown_here = nullptr;
    // Windows says 0 for a box that could not be shown, Wine without a
    // usable display -1; on a slow system that answer can come after the
    // take-down, and it is still the reason no box was seen.
    if (result != IDOK && result != IDCANCEL) {
      set_trouble(present::BoxTrouble::kOther);
      return present::BoxResult::kFailed;
    }
    // A box closed by TakeDown answers like one the user dismissed.
    if (taking_down_.load()) return present::BoxResult::kTakenDown;
    // Windows answers IDOK to every way of dismissing a box with one OK
    // button; Wine answers IDCANCEL to Escape and the close button. Either
    // way the user has seen it and wants it gone.
    return present::BoxResult::kConfirmed;
  }

  void TakeDown() override {
    taking_down_.store(true);
    const DWORD thread = thread_id_.load();
    if (thread != 0) EnumThreadWindows(thread, &CloseIfMessageBox, 0);
  }

 private:
  static void CALLBACK LookAgain(HWND, UINT, UINT_PTR, DWORD) {
    if (shown_here != nullptr && shown_here->taking_down_.load()) {
      EnumThreadWindows(GetCurrentThreadId(), &CloseIfMessageBox, 0);
    }
  }

  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> taking_down_{false};
};

}  // namespace

std::unique_ptr<present::Box> NewSystemBox() {
  return std::make_unique<SystemBox>();
}

}  // namespace platform
