// Text layout for the X11 box: no OS in here, so it is tested on its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// The code points of UTF-8 text. A byte that starts no well-formed
/// sequence (a stray continuation byte, a cut-off, overlong or surrogate
/// sequence) becomes U+FFFD, and decoding goes on with the next byte.
std::u32string DecodeUtf8(std::string_view text);

/// The start of UTF-8 text that holds all LayOutLines can show with these
/// limits, when no character is narrower than 1: up to the line break that
/// would start line max_lines + 1, and at most as many characters as that
/// many lines can hold. Cut between characters.
std::string_view VisiblePart(std::string_view text, int max_width,
                             std::size_t max_lines);

/// Breaks text into the lines of the box: at CR LF, at a lone CR and at a
/// lone LF; then wraps every line at blanks so that no line is wider than
/// max_width, splitting a word that is wider on its own. width gives a
/// character's advance. Stops after max_lines lines.
std::vector<std::u32string> LayOutLines(
    std::u32string_view text, int max_width, std::size_t max_lines,
    const std::function<int(char32_t)>& width);

}  // namespace platform
