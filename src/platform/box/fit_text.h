// Fitting the saying to the screen for a box that lays its text out itself
// (the Windows box): the box wraps at blanks and grows with what it cannot
// break, so the text it is handed must already fit. No OS in here; the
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

/// Windows (fit_text-win32.cc): text in the ANSI code page as it is handed
/// to the system's box, fitted with FitText to the work area of the monitor
/// the box comes up on, measured in the system's message font. Text that
/// fits, or that cannot be measured, comes back as it is.
std::string FitAnsiToScreen(const std::string& text);

/// The same for text in UTF-16, as MessageBoxW takes it; ellipsis is the
/// line a cut text ends in.
std::wstring FitWideToScreen(const std::wstring& text,
                             std::wstring_view ellipsis);

}  // namespace platform
