#include <atomic>
#include <cstring>

#include "platform/box.h"
#include "platform/win32.h"

namespace platform {
namespace {

// One OK button, no icon, modal to the task, brought to the foreground.
constexpr UINT kStyle = MB_OK | MB_TASKMODAL | MB_SETFOREGROUND;
static_assert(kStyle == 0x00012000);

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

class SystemBox : public Box {
 public:
  BoxResult Show(const std::string& text, const std::string& caption) override {
    thread_id_.store(GetCurrentThreadId());
    if (taking_down_.load()) return BoxResult::kTakenDown;
    const int result =
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), kStyle);
    // A box closed by TakeDown answers like one the user dismissed.
    if (taking_down_.load()) return BoxResult::kTakenDown;
    // Windows answers IDOK to every way of dismissing a box with one OK
    // button; Wine answers IDCANCEL to Escape and the close button. Either
    // way the user has seen it and wants it gone.
    return result == IDOK || result == IDCANCEL ? BoxResult::kConfirmed
                                                : BoxResult::kFailed;
  }

  void TakeDown() override {
    taking_down_.store(true);
    const DWORD thread = thread_id_.load();
    if (thread != 0) EnumThreadWindows(thread, &CloseIfMessageBox, 0);
  }

 private:
  std::atomic<DWORD> thread_id_{0};
  std::atomic<bool> taking_down_{false};
};

}  // namespace

std::unique_ptr<Box> NewSystemBox() { return std::make_unique<SystemBox>(); }

std::string OemToAnsi(const std::string& text) {
  std::string out(text.size(), '\0');
  if (!text.empty()) {
    OemToCharBuffA(text.data(), out.data(), static_cast<DWORD>(text.size()));
  }
  return out;
}

}  // namespace platform
