// Measures the screen and the message font for FitText. The system's box
// sizes itself to its text and centres itself on the work area, so a text
// that is too tall or too wide puts its first lines and its OK button off
// the screen.
#include <algorithm>

#include "platform/box/fit_text.h"
#include "support/win32.h"

namespace platform {
namespace {

// Room the box takes around its text, in lines of the message font: above
// and below the text and the button row, and beside the text. Windows' box,
// with its button panel, takes about 4 lines up and down besides its
// button, and 3 across.
constexpr int kMarginLinesY = 4;
constexpr int kMarginLinesX = 3;
// Wine's box takes 24 px up and down besides its button, whatever the
// scale: at 192 dpi that is one line, where 4 would leave a small screen
// one line of the saying.
constexpr int kWineMarginY = 24;
// The box's button at 96 dpi; it is at least two lines high.
constexpr int kButtonHeight96 = 23;
// The box breaks lines at blanks at no less than this many average
// characters (Wine's at 48, Windows' at a share of the screen), and at
// no more than this share of the widest line that fits.
constexpr int kWrapChars = 44;
constexpr int kWrapShareOfWidth = 3;  // quarters
// Bytes (or UTF-16 units) of a saying that are fitted; a longer one is cut
// there, since no screen has room for as many.
constexpr std::size_t kMostFitted = 1 << 20;

// A screen DC with the message font selected.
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

// Wine's own export, which Windows does not have.
bool RunsOnWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The work area the box is centred on: Windows picks the monitor, so the
// smaller of the primary one's and the foreground window's.
SIZE WorkArea() {
  SIZE size{0, 0};
  const HMONITOR monitors[] = {
      MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY),
      MonitorFromWindow(GetForegroundWindow(), MONITOR_DEFAULTTOPRIMARY)};
  for (const HMONITOR monitor : monitors) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) continue;
    const LONG w = info.rcWork.right - info.rcWork.left;
    const LONG h = info.rcWork.bottom - info.rcWork.top;
    size.cx = size.cx == 0 ? w : std::min(size.cx, w);
    size.cy = size.cy == 0 ? h : std::min(size.cy, h);
  }
  return size;
}

std::optional<std::wstring> Fit(std::wstring_view text,
                                std::wstring_view ellipsis, bool cut_off) {
  const MessageFontDc font;
  if (!font.ok()) return std::nullopt;
  TEXTMETRICW metrics;
  if (!GetTextMetricsW(font.dc(), &metrics)) return std::nullopt;
  const SIZE work = WorkArea();
  if (work.cx <= 0 || work.cy <= 0) return std::nullopt;

  const int line = std::max<int>(metrics.tmHeight, 1);
  const int average = std::max<int>(metrics.tmAveCharWidth, 1);
  const int padded = GetSystemMetrics(SM_CXPADDEDBORDER);
  const int frame_x = 2 * (GetSystemMetrics(SM_CXFIXEDFRAME) + padded);
  const int frame_y = GetSystemMetrics(SM_CYCAPTION) +
                      2 * (GetSystemMetrics(SM_CYFIXEDFRAME) + padded);
  const int button = std::max(
      2 * line,
      MulDiv(kButtonHeight96, GetDeviceCaps(font.dc(), LOGPIXELSY), 96));
  FitLimits limits;
  limits.max_width =
      std::max<int>(average, work.cx - frame_x - kMarginLinesX * line);
  limits.wrap_width = std::max(
      1,
      std::min(kWrapChars * average, limits.max_width * kWrapShareOfWidth / 4));
  const int margin_y = RunsOnWine() ? kWineMarginY : kMarginLinesY * line;
  limits.max_lines = static_cast<std::size_t>(
      std::max<int>(1, (work.cy - frame_y - button - margin_y) / line));

  const HDC dc = font.dc();
  const auto measure = [dc](std::wstring_view piece) {
    if (piece.empty()) return 0;
    RECT rect{0, 0, 0, 0};
    DrawTextW(dc, piece.data(), static_cast<int>(piece.size()), &rect,
              DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
    return static_cast<int>(rect.right - rect.left);
  };
  return FitText(text, limits, measure, ellipsis, cut_off);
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

std::string FitAnsiToScreen(const std::string& text) {
  // The box shows text up to its first NUL. Only the start of a huge saying
  // is converted: no screen shows more.
  std::string_view shown(text.c_str());
  if (shown.empty()) return text;
  const bool cut_off = shown.size() > kMostFitted;
  if (cut_off) shown = shown.substr(0, kMostFitted);
  const int n = MultiByteToWideChar(CP_ACP, 0, shown.data(),
                                    static_cast<int>(shown.size()), nullptr, 0);
  if (n <= 0) return text;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, shown.data(), static_cast<int>(shown.size()),
                      wide.data(), n);
  const std::optional<std::wstring> fitted = Fit(wide, AnsiEllipsis(), cut_off);
  if (!fitted || fitted->empty()) return text;
  const int size = WideCharToMultiByte(CP_ACP, 0, fitted->data(),
                                       static_cast<int>(fitted->size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return text;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, fitted->data(),
                      static_cast<int>(fitted->size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring FitWideToScreen(const std::wstring& text,
                             std::wstring_view ellipsis) {
  std::wstring_view shown(text.c_str());
  const bool cut_off = shown.size() > kMostFitted;
  if (cut_off) shown = shown.substr(0, kMostFitted);
  const std::optional<std::wstring> fitted = Fit(shown, ellipsis, cut_off);
  return fitted ? *fitted : text;
}

}  // namespace platform
