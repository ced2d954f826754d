// Fits the system's message box to the screen from the box itself. The box
// sizes itself to its text and centres itself on the work area, so a text
// that is too tall or too wide puts its first lines and its OK button off
// the screen. A hook on the box's thread sees the box once it is laid out
// and before it is painted, when it is told it is being shown: what it takes
// around its text is read from it, whatever the system, theme and scale.
#include <algorithm>

#include "platform/box/fit_text.h"
#include "support/owner.h"
#include "support/win32.h"

namespace platform {
namespace {

// Bytes (or UTF-16 units) of a saying that are fitted; a longer one is cut
// there, since no screen has room for as many.
constexpr std::size_t kMostFitted = 1 << 20;
// The id of a message box's text control.
constexpr int kTextId = 0xFFFF;

// The text the next box on this thread is to hold.
struct Pending {
  std::wstring_view text;
  std::wstring_view ellipsis;
  // text is only the start of the saying.
  bool cut_off;
  // The box was handed only the head of text: it is laid out anew.
  bool head_only;
};

thread_local Pending* pending_here = nullptr;

struct HookTraits {
  using Value = HHOOK;
  static HHOOK None() { return nullptr; }
  static bool Valid(HHOOK hook) { return hook != nullptr; }
  static void Close(HHOOK hook) { UnhookWindowsHookEx(hook); }
};

// The thread's hook while the box is shown; removed on every way out.
class ShowHook {
 public:
  explicit ShowHook(Pending* pending) {
    if (pending == nullptr) return;
    hook_.Reset(SetWindowsHookExW(WH_CALLWNDPROCRET, &OnReturn, nullptr,
                                  GetCurrentThreadId()));
    if (hook_.valid()) pending_here = pending;
  }
  ~ShowHook() { pending_here = nullptr; }
  ShowHook(const ShowHook&) = delete;
  ShowHook& operator=(const ShowHook&) = delete;

 private:
  static LRESULT CALLBACK OnReturn(int code, WPARAM wparam, LPARAM lparam);

  support::Owner<HookTraits> hook_;
};

// A DC of a window with the font it draws its text in selected: its own, or
// the DC's if it was given none.
class WindowFontDc {
 public:
  explicit WindowFontDc(HWND window) : window_(window), dc_(GetDC(window)) {
    const auto font =
        reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (dc_ != nullptr && font != nullptr) old_ = SelectObject(dc_, font);
  }
  ~WindowFontDc() {
    if (old_ != nullptr) SelectObject(dc_, old_);
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowFontDc(const WindowFontDc&) = delete;
  WindowFontDc& operator=(const WindowFontDc&) = delete;

  bool ok() const { return dc_ != nullptr; }
  HDC dc() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

Rect ScreenRect(HWND window) {
  RECT r{0, 0, 0, 0};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right, r.bottom};
}

// Moves child of parent to rect, given on the screen as it is to be once
// the parent's window is at parent_at.
void Place(HWND child, HWND parent, const Rect& rect, const Rect& parent_at) {
  RECT window{0, 0, 0, 0};
  POINT client{0, 0};
  GetWindowRect(parent, &window);
  ClientToScreen(parent, &client);
  // The frame and title bar stay as they are: the client area keeps its
  // place in the window.
  const int x = rect.left - parent_at.left - (client.x - window.left);
  const int y = rect.top - parent_at.top - (client.y - window.top);
  SetWindowPos(child, nullptr, x, y, rect.width(), rect.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The text as the static control draws it: wrapped at blanks, TABs
// expanded, & shown as it is.
constexpr UINT kDrawFlags = DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX;

// The width of a line of text in dc's font.
MeasureLine MeasureIn(HDC dc) {
  return [dc](std::wstring_view piece) {
    if (piece.empty()) return 0;
    RECT rect{0, 0, 0, 0};
    DrawTextW(dc, piece.data(), static_cast<int>(piece.size()), &rect,
              DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
    return static_cast<int>(rect.right - rect.left);
  };
}

void FitBox(HWND box, const Pending& pending) {
  const HWND text = GetDlgItem(box, kTextId);
  const HWND button = GetDlgItem(box, IDOK);
  if (text == nullptr || button == nullptr) return;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTONEAREST),
                       &monitor)) {
    return;
  }
  const Rect work{monitor.rcWork.left, monitor.rcWork.top, monitor.rcWork.right,
                  monitor.rcWork.bottom};
  // The box's parts from the parent's point of view: a child's window
  // rectangle is its place in the box whether or not the box has been
  // moved to the screen yet.
  const BoxLayout laid_out{ScreenRect(box), ScreenRect(text),
                           ScreenRect(button)};
  // A box whose text came out empty did not lay it out.
  if (FitsIn(laid_out.box, work) && laid_out.text.height() > 0 &&
      !pending.cut_off && !pending.head_only) {
    return;
  }

  const WindowFontDc font(text);
  TEXTMETRICW metrics;
  if (!font.ok() || !GetTextMetricsW(font.dc(), &metrics)) return;
  const FitLimits limits = LimitsInBox(laid_out, work, metrics.tmHeight);
  const HDC dc = font.dc();
  const std::optional<std::wstring> fitted = FitText(
      pending.text, limits, MeasureIn(dc), pending.ellipsis, pending.cut_off);
  // A box too big for its work area even with nothing cut (its caption,
  // say) is still shrunk and centred with its text as it is.
  const std::wstring shown = fitted ? *fitted : std::wstring(pending.text);
  RECT drawn{0, 0, limits.wrap_width, 0};
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &drawn,
            DT_CALCRECT | kDrawFlags);
  if (!SetWindowTextW(text, shown.c_str())) return;

  const BoxLayout refitted =
      Refit(laid_out, work, limits.wrap_width, drawn.bottom - drawn.top);
  // The children first, in the box as it is, then the box: none of it has
  // been painted yet.
  Place(text, box, refitted.text, refitted.box);
  Place(button, box, refitted.button, refitted.box);
  SetWindowPos(box, nullptr, refitted.box.left, refitted.box.top,
               refitted.box.width(), refitted.box.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsMessageBox(HWND window) {
  wchar_t name[16];
  return GetClassNameW(window, name, 16) > 0 &&
         std::wstring_view(name) == L"#32770" &&
         GetDlgItem(window, kTextId) != nullptr;
}

LRESULT CALLBACK ShowHook::OnReturn(int code, WPARAM wparam, LPARAM lparam) {
  // The box is told it is being shown once its WM_INITDIALOG has laid it
  // out, and before it is first painted; a window shown by SetWindowPos is
  // told only that it was. Its activation comes too early on some systems:
  // during WM_INITDIALOG, before the layout.
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
  const bool shown =
      (message->message == WM_SHOWWINDOW && message->wParam) ||
      (message->message == WM_WINDOWPOSCHANGED &&
       (reinterpret_cast<const WINDOWPOS*>(message->lParam)->flags &
        SWP_SHOWWINDOW));
  if (code == HC_ACTION && pending_here != nullptr && shown &&
      IsMessageBox(message->hwnd)) {
    Pending* const pending = pending_here;
    pending_here = nullptr;
    FitBox(message->hwnd, *pending);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// A screen DC with the message font selected, the box's font.
class MessageFontDc {
 public:
  MessageFontDc() : dc_(GetDC(nullptr)) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (dc_ == nullptr || !SystemParametersInfoW(SPI_GETNONCLIENTMETRICS,
                                                 sizeof metrics, &metrics, 0)) {
      return;
    }
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    if (font_ != nullptr) old_ = SelectObject(dc_, font_);
  }
  ~MessageFontDc() {
    if (old_ != nullptr) SelectObject(dc_, old_);
    if (font_ != nullptr) DeleteObject(font_);
    if (dc_ != nullptr) ReleaseDC(nullptr, dc_);
  }
  MessageFontDc(const MessageFontDc&) = delete;
  MessageFontDc& operator=(const MessageFontDc&) = delete;

  bool ok() const { return old_ != nullptr; }
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// The most of text that any box on this system could show, or nothing when
// that is all of it: text laid out to all monitors' screen, with no room
// taken around it. The box is handed no more, since its own layout of a far
// longer text goes wrong (Wine's box shows nothing of 40,000 characters, and
// its rectangles wrap past 32,767 pixels).
std::optional<std::wstring> Head(std::wstring_view text,
                                 std::wstring_view ellipsis) {
  const MessageFontDc font;
  TEXTMETRICW metrics;
  if (!font.ok() || !GetTextMetricsW(font.dc(), &metrics)) return std::nullopt;
  const int width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  if (width <= 0 || height <= 0) return std::nullopt;
  FitLimits limits;
  limits.wrap_width = limits.max_width = width;
  limits.max_lines =
      static_cast<std::size_t>(height / std::max<int>(metrics.tmHeight, 1) + 1);
  return FitText(text, limits, MeasureIn(font.dc()), ellipsis);
}

// The line a cut ANSI text ends in: the ellipsis where the ANSI code page
// has it (0x85 in 1252), else three dots.
std::wstring_view AnsiEllipsis() {
  static constexpr wchar_t kEllipsis[] = L"\u2026";
  if (GetACP() == CP_UTF8) return kEllipsis;
  char bytes[8];
  BOOL defaulted = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, kEllipsis, 1,
                                    bytes, sizeof bytes, nullptr, &defaulted);
  return n > 0 && !defaulted ? std::wstring_view(kEllipsis)
                             : std::wstring_view(L"...");
}

}  // namespace

int ShowFittedBoxA(const std::string& text, const std::string& caption,
                   unsigned style) {
  // The box shows text up to its first NUL. Only the start of a huge saying
  // is fitted: no screen shows more.
  std::string_view shown(text.c_str());
  const bool cut_off = shown.size() > kMostFitted;
  if (cut_off) shown = shown.substr(0, kMostFitted);
  std::wstring wide;
  const int n = MultiByteToWideChar(CP_ACP, 0, shown.data(),
                                    static_cast<int>(shown.size()), nullptr, 0);
  if (n > 0) {
    wide.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_ACP, 0, shown.data(), static_cast<int>(shown.size()),
                        wide.data(), n);
  }
  const std::wstring_view ellipsis = AnsiEllipsis();
  std::string handed(shown);
  const std::optional<std::wstring> head = Head(wide, ellipsis);
  if (head) {
    const int size = WideCharToMultiByte(CP_ACP, 0, head->data(),
                                         static_cast<int>(head->size()),
                                         nullptr, 0, nullptr, nullptr);
    handed.assign(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, head->data(), static_cast<int>(head->size()),
                        handed.data(), size, nullptr, nullptr);
  }
  Pending pending{wide, ellipsis, cut_off, head.has_value()};
  const ShowHook hook(wide.empty() ? nullptr : &pending);
  return MessageBoxA(nullptr, handed.c_str(), caption.c_str(), style);
}

int ShowFittedBoxW(const std::wstring& text, const std::wstring& caption,
                   unsigned style) {
  std::wstring_view shown(text.c_str());
  const bool cut_off = shown.size() > kMostFitted;
  if (cut_off) shown = shown.substr(0, kMostFitted);
  constexpr std::wstring_view kEllipsis = L"\u2026";
  const std::optional<std::wstring> head = Head(shown, kEllipsis);
  Pending pending{shown, kEllipsis, cut_off, head.has_value()};
  const ShowHook hook(shown.empty() ? nullptr : &pending);
  return MessageBoxW(nullptr,
                     head ? head->c_str() : std::wstring(shown).c_str(),
                     caption.c_str(), style);
}

}  // namespace platform
