// Text layout for the helper's boxes: no OS in here, so it is tested on its
// own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace box_helper {

/// The start of UTF-8 text that holds all LayOutLines can show with these
/// limits, when no character is narrower than 1: up to the line break that
/// would start line max_lines + 1, and at most as many characters as that
/// many lines can hold. Cut between characters.
std::string_view VisiblePart(std::string_view text, int max_width,
                             std::size_t max_lines);

/// Breaks text into the lines of the box: at CR LF, at a lone CR and at a
/// lone LF; then wraps every line at blanks so that no line is wider than
/// max_width, splitting a word that is wider on its own. width gives a
/// character's advance; with tab_stop > 0 a TAB reaches to the next
/// multiple of tab_stop from the start of its line. Stops after max_lines
/// lines.
std::vector<std::u32string> LayOutLines(
    std::u32string_view text, int max_width, std::size_t max_lines,
    const std::function<int(char32_t)>& width, int tab_stop = 0);

/// Room for a window manager's title bar and a panel, at 96 dpi, that a box
/// leaves on the screen.
inline constexpr int kFrameAllowance = 64;

/// The line that stands for everything a box could not show.
inline constexpr std::u32string_view kEllipsisLine = U"\u2026";

/// LayOutLines for a box of at most max_lines lines that never cuts text
/// silently: when the text needs more, its last line is kEllipsisLine.
/// Decodes only what the box can show: text may be huge.
std::vector<std::u32string> LayOutBox(std::string_view text, int max_width,
                                      std::size_t max_lines,
                                      const std::function<int(char32_t)>& width,
                                      int tab_stop);

/// One run of a laid-out line between TABs, and where it starts.
struct TabRun {
  int x;
  std::u32string_view text;
};

/// The runs of line as drawn from x = 0, TABs reaching to the next multiple
/// of tab_stop (tab_stop > 0).
std::vector<TabRun> TabRuns(std::u32string_view line, int tab_stop,
                            const std::function<int(char32_t)>& width);

/// How wide line is drawn, TABs included.
int LineWidth(std::u32string_view line, int tab_stop,
              const std::function<int(char32_t)>& width);

/// text (lines end in CR LF, a lone CR or LF) as a toolkit's label takes it:
/// well-formed UTF-8 (U+FFFD for what is not, and for NUL), lines ending in
/// LF. At most what VisiblePart keeps for max_chars and max_lines; a text
/// cut there gets a last line kEllipsisLine of its own.
std::string DialogText(std::string_view text, int max_chars,
                       std::size_t max_lines);

/// The first end bytes of text (a dialog's text, UTF-8, lines ending in LF)
/// as a box shows them when the rest does not fit: without the blanks and
/// line feed at the cut, then a line of its own, kEllipsisLine. end is at a
/// character's start; 0 keeps nothing but that line.
std::string KeepStart(std::string_view text, std::size_t end);

/// The value of Xft.dpi in an X resource string (RESOURCE_MANAGER: lines of
/// "name: value"), rounded; 0 when it is not there or not a resolution a
/// screen could have.
int XftDpi(std::string_view resources);

/// px at dpi, where 96 dpi is px itself; at least 1 for px > 0.
int Scaled(int px, int dpi);

}  // namespace box_helper
