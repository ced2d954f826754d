/*
 * Turns UTF-8 text into the lines of a box limited in width and height. VisiblePart can cut the
 * raw bytes first, so that a long text need not be decoded whole; DecodeUtf8 yields code points,
 * and LayOutLines splits those at line breaks. Wrap then breaks each piece to the width, appending
 * to the one list whose size counts against max_lines.
 */
#include "platform/box/box_layout.h"

#include "platform/text/wtf8.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Appends the wrapped pieces of one line that holds no line break.
void Wrap(std::u32string_view line, int max_width, std::size_t max_lines,
          const std::function<int(char32_t)>& width,
          std::vector<std::u32string>* out) {
  // An empty line still takes a row, so blank lines in the text survive.
  if (line.empty()) {
    out->emplace_back();
    return;
  }
  std::size_t i = 0;
  while (i < line.size() && out->size() < max_lines) {
    int used = 0;
    std::size_t j = i;
    std::size_t last_blank = std::u32string_view::npos;
    // At least one character per line, or a narrow box would never end.
    while (j < line.size() && (j == i || used + width(line[j]) <= max_width)) {
      if (line[j] == U' ') last_blank = j;
      used += width(line[j]);
      ++j;
    }
    if (j == line.size()) {
      out->emplace_back(line.substr(i));
      return;
    }
    // With max_width 4 and characters 1 wide, "ab cd ef" stops at j = 4, on the d; the blank at 2
    // gives the line "ab", and the next starts at 3.
    std::size_t end = j;
    std::size_t next = j;
    if (line[j] == U' ') {
      next = j + 1;
    } else if (last_blank != std::u32string_view::npos && last_blank > i) {
      end = last_blank;
      next = last_blank + 1;
    }
    // The blanks at a break belong to neither line.
    while (end > i && line[end - 1] == U' ') --end;
    while (next < line.size() && line[next] == U' ') ++next;
    out->emplace_back(line.substr(i, end - i));
    i = next;
  }
}

bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view VisiblePart(std::string_view text, int max_width,
                             std::size_t max_lines) {
  // A wrapped line holds at most max_width characters and the blank it was
  // broken at.
  const std::size_t width =
      max_width > 0 ? static_cast<std::size_t>(max_width) : 1;
  // Three lines of width 10 let 36 characters through; continuation bytes are not counted.
  const std::size_t max_chars = max_lines * (width + 2);
  std::size_t breaks = 0;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // CR LF counts once, at its CR. With max_lines 2, "a\r\nb\r\nc" is cut to "a\r\nb".
    if (c == '\r' || (c == '\n' && (i == 0 || text[i - 1] != '\r'))) {
      if (++breaks == max_lines) return text.substr(0, i);
    }
    if (!IsContinuation(c) && ++chars > max_chars) return text.substr(0, i);
  }
  return text;
}

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const Utf8Lead announced = ReadUtf8Lead(lead);
    const std::size_t extra = announced.length > 0 ? announced.length - 1 : 0;
    const char32_t least = announced.least;
    char32_t cp = announced.bits;
    bool ok = extra > 0;
    for (std::size_t k = 1; ok && k <= extra; ++k) {
      if (i + k >= text.size()) {
        ok = false;
        break;
      }
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // An overlong sequence decodes to less than its length requires, so least catches it.
    ok = ok && cp >= least && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (ok) {
      out.push_back(cp);
      i += extra + 1;
    } else {
      out.push_back(kReplacement);
      // Only the lead is skipped, so a valid character right after a cut-off sequence is kept: E2
      // 82 41 ends in a plain A.
      ++i;
    }
  }
  return out;
}

std::vector<std::u32string> LayOutLines(
    std::u32string_view text, int max_width, std::size_t max_lines,
    const std::function<int(char32_t)>& width) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  while (lines.size() < max_lines) {
    std::size_t end = start;
    while (end < text.size() && text[end] != U'\r' && text[end] != U'\n') {
      ++end;
    }
    Wrap(text.substr(start, end - start), max_width, max_lines, width, &lines);
    // Checked after Wrap, so empty text gives one empty line, and so does the end of a text that
    // closes with a line break.
    if (end == text.size()) break;
    start = end + 1;
    if (text[end] == U'\r' && start < text.size() && text[start] == U'\n') {
      ++start;
    }
  }
  return lines;
}

}  // namespace platform
