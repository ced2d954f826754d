// Fitting the saying to the screen for a box that lays its text out itself
// (the Windows box): the box wraps at blanks and grows with what it cannot
// break, so a text too big for the screen is laid out anew with the room the
// box's own margins leave, and the box moved to fit. No OS in here; the
// measuring is a callback, so it is tested on its own.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// How much text a box on this screen has room for, in the measure's units
/// (pixels).
struct FitLimits {
  /// Where the box breaks a line at its blanks. At most max_width.
  int wrap_width = 1;
  /// The widest line the screen has room for: a run without blanks that is
  /// wider is broken there.
  int max_width = 1;
  /// The lines the screen has room for; at least 1.
  std::size_t max_lines = 1;
};

/// The width of text drawn as one line from the start of a line, TABs
/// expanded; text holds no CR or LF.
using MeasureLine = std::function<int(std::wstring_view)>;

/// text (lines end in CR LF, a lone CR or a lone LF) laid out as the box
/// does it: every line wrapped at blanks to limits.wrap_width, a word that
/// is wider on a line of its own (and, as Wine's box does, a line break
/// after such a word on a line of its own too). Nothing when that fits the
/// limits (no word wider than max_width, at most max_lines lines): the box
/// then shows text as it is. Otherwise the text to show instead, laid out
/// anew with every word wider than the wrap broken at the wrap, its lines
/// joined by CR LF; a text of more than max_lines lines keeps max_lines - 1
/// of them and ends in a line ellipsis (with max_lines 1: its first line,
/// ending in ellipsis). Measures only what the limits can hold: text may be
/// huge. With cut_off, text is only the start of the saying: it is cut and
/// ends in the ellipsis line whether it fits or not.
std::optional<std::wstring> FitText(std::wstring_view text,
                                    const FitLimits& limits,
                                    const MeasureLine& measure,
                                    std::wstring_view ellipsis,
                                    bool cut_off = false);

/// A rectangle on the screen, in pixels; right and bottom lie outside it.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

/// A message box as the system laid it out, on the screen.
struct BoxLayout {
  Rect box;     // the window, its frame and title bar included
  Rect text;    // its text control
  Rect button;  // its OK button
};

/// Whether a box of box's size has room on work (the system centres it).
bool FitsIn(const Rect& box, const Rect& work);

/// The room the box's text has on work: the box less its text is what the
/// box takes around it, so that is what is left of work. The box's own wrap
/// is kept where the screen has room for it; line_height is its font's.
FitLimits LimitsInBox(const BoxLayout& laid_out, const Rect& work,
                      int line_height);

/// laid_out with its text become text_width by text_height: the text where
/// it was in the box, OK as far below the text's bottom as it was and as
/// near the side it was near (or centred), the box grown or shrunk by as
/// much as the text and centred on work (no bigger than work).
BoxLayout Refit(const BoxLayout& laid_out, const Rect& work, int text_width,
                int text_height);

/// Windows (fit_text-win32.cc): MessageBoxA with text in the ANSI code page
/// (or MessageBoxW with text in UTF-16), the box fitted before it is
/// painted: as the system laid it out it is measured, and where it does not
/// fit the work area of its monitor, its text is fitted with FitText to the
/// room the box's own margins leave, OK moved below it, the box shrunk and
/// centred. A box that fits, or that cannot be measured, shows as the system
/// made it. The system's box is handed no more of text than any screen
/// could show. Returns what the system's call returns.
int ShowFittedBoxA(const std::string& text, const std::string& caption,
                   unsigned style);
int ShowFittedBoxW(const std::wstring& text, const std::wstring& caption,
                   unsigned style);

}  // namespace platform
