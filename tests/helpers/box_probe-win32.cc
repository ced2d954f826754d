// Test helper, run under Wine beside Sagelot32.exe: waits for its message
// box and writes the screen position of the OK button's centre ("x y" and
// LF), then the bytes of the box's text as the box holds them in the ANSI
// code page, or in UTF-8 when the second argument is "utf8"; when it is
// "caption", the least width of a title bar that shows the box's whole
// caption instead (the caption in the title bar's font, the window's icon
// and a button beside it), in decimal. Exit status 1 when no box came up
// within the given seconds (default 20).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/win32.h"

namespace {

// The text of a message box sits in a static control of this id.
constexpr int kTextId = 0xFFFF;

void WriteAll(const char* data, DWORD n) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  while (n > 0 && WriteFile(out, data, n, &written, nullptr) && written > 0) {
    data += written;
    n -= written;
  }
}

int CaptionWidth(HWND box) {
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics,
                             0)) {
    return -1;
  }
  char caption[64];
  const int length = GetWindowTextA(box, caption, sizeof caption);
  HDC dc = GetDC(box);
  HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, caption, length, &size);
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(box, dc);
  return size.cx + GetSystemMetrics(SM_CXSMICON) + GetSystemMetrics(SM_CXSIZE);
}

}  // namespace

int main(int argc, char** argv) {
  const DWORD limit_ms = (argc > 1 ? std::atoi(argv[1]) : 20) * 1000;
  const DWORD start = GetTickCount();
  HWND box = nullptr;
  HWND ok = nullptr;
  HWND text = nullptr;
  // The box may be there before its controls are.
  while (ok == nullptr || text == nullptr) {
    if (GetTickCount() - start > limit_ms) return 1;
    Sleep(50);
    box = FindWindowA("#32770", "Sagelot32");
    if (box == nullptr || !IsWindowVisible(box)) continue;
    ok = GetDlgItem(box, IDOK);
    text = GetDlgItem(box, kTextId);
  }
  RECT r;
  GetWindowRect(ok, &r);
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%ld %ld\n",
                              (r.left + r.right) / 2, (r.top + r.bottom) / 2);
  WriteAll(line, static_cast<DWORD>(n));
  if (argc > 2 && std::strcmp(argv[2], "caption") == 0) {
    const int m = std::snprintf(line, sizeof line, "%d", CaptionWidth(box));
    WriteAll(line, static_cast<DWORD>(m));
    return 0;
  }
  if (argc > 2 && std::strcmp(argv[2], "utf8") == 0) {
    std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(text)) + 1,
                      L'\0');
    const int units =
        GetWindowTextW(text, wide.data(), static_cast<int>(wide.size()));
    std::string utf8(static_cast<std::size_t>(units > 0 ? units : 0) * 3, '\0');
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(),
                            static_cast<int>(utf8.size()), nullptr, nullptr);
    WriteAll(utf8.data(), static_cast<DWORD>(bytes > 0 ? bytes : 0));
    return 0;
  }
  std::string shown(static_cast<std::size_t>(GetWindowTextLengthA(text)) + 1,
                    '\0');
  const int got =
      GetWindowTextA(text, shown.data(), static_cast<int>(shown.size()));
  WriteAll(shown.data(), static_cast<DWORD>(got > 0 ? got : 0));
  return 0;
}
