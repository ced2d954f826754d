#include "box_helper/box_layout.h"

#include <algorithm>

#include "support/wtf8.h"

namespace box_helper {
namespace {

// A character's advance at x from the start of its line.
int Advance(char32_t c, int x, int tab_stop,
            const std::function<int(char32_t)>& width) {
  if (c == U'\t' && tab_stop > 0) return tab_stop - x % tab_stop;
  return width(c);
}

// Appends the wrapped pieces of one line that holds no line break.
void Wrap(std::u32string_view line, int max_width, std::size_t max_lines,
          const std::function<int(char32_t)>& width, int tab_stop,
          std::vector<std::u32string>* out) {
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
    while (j < line.size()) {
      const int w = Advance(line[j], used, tab_stop, width);
      if (j != i && used + w > max_width) break;
      if (line[j] == U' ') last_blank = j;
      used += w;
      ++j;
    }
    if (j == line.size()) {
      out->emplace_back(line.substr(i));
      return;
    }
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
  const std::size_t max_chars = max_lines * (width + 2);
  std::size_t breaks = 0;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || (c == '\n' && (i == 0 || text[i - 1] != '\r'))) {
      if (++breaks == max_lines) return text.substr(0, i);
    }
    if (!IsContinuation(c) && ++chars > max_chars) return text.substr(0, i);
  }
  return text;
}

std::vector<std::u32string> LayOutLines(
    std::u32string_view text, int max_width, std::size_t max_lines,
    const std::function<int(char32_t)>& width, int tab_stop) {
  std::vector<std::u32string> lines;
  std::size_t start = 0;
  while (lines.size() < max_lines) {
    std::size_t end = start;
    while (end < text.size() && text[end] != U'\r' && text[end] != U'\n') {
      ++end;
    }
    Wrap(text.substr(start, end - start), max_width, max_lines, width, tab_stop,
         &lines);
    if (end == text.size()) break;
    start = end + 1;
    if (text[end] == U'\r' && start < text.size() && text[start] == U'\n') {
      ++start;
    }
  }
  return lines;
}

std::vector<std::u32string> LayOutBox(std::string_view text, int max_width,
                                      std::size_t max_lines,
                                      const std::function<int(char32_t)>& width,
                                      int tab_stop) {
  if (max_lines == 0) max_lines = 1;
  // One line more than the box holds tells whether anything is left over.
  std::vector<std::u32string> lines =
      LayOutLines(support::DecodeUtf8(VisiblePart(text, max_width, max_lines + 1)),
                  max_width, max_lines + 1, width, tab_stop);
  if (lines.size() > max_lines) {
    lines.resize(max_lines - 1);
    lines.emplace_back(kEllipsisLine);
  }
  return lines;
}

std::vector<TabRun> TabRuns(std::u32string_view line, int tab_stop,
                            const std::function<int(char32_t)>& width) {
  std::vector<TabRun> runs;
  int x = 0;
  std::size_t start = 0;
  int run_x = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    const bool tab = i < line.size() && line[i] == U'\t' && tab_stop > 0;
    if (i == line.size() || tab) {
      if (i > start) runs.push_back({run_x, line.substr(start, i - start)});
      if (tab) {
        x += Advance(U'\t', x, tab_stop, width);
        start = i + 1;
        run_x = x;
      }
      continue;
    }
    x += width(line[i]);
  }
  return runs;
}

int LineWidth(std::u32string_view line, int tab_stop,
              const std::function<int(char32_t)>& width) {
  int x = 0;
  for (const char32_t c : line) x += Advance(c, x, tab_stop, width);
  return x;
}

std::string DialogText(std::string_view text, int max_chars,
                       std::size_t max_lines) {
  const std::string_view part = VisiblePart(text, max_chars, max_lines);
  const std::u32string chars = support::DecodeUtf8(part);
  std::string out;
  out.reserve(part.size() + 4);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (c == U'\r') {
      if (i + 1 < chars.size() && chars[i + 1] == U'\n') ++i;
      out += '\n';
    } else {
      support::AppendUtf8(c == U'\0' ? support::kReplacement : c, &out);
    }
  }
  if (part.size() < text.size()) {
    out += '\n';
    for (const char32_t c : kEllipsisLine) support::AppendUtf8(c, &out);
  }
  return out;
}

std::string KeepStart(std::string_view text, std::size_t end) {
  end = std::min(end, text.size());
  const bool kept = end > 0;
  // The line break or the blanks the cut line ended in; empty lines before
  // it stay, as lines of the saying.
  if (end > 0 && text[end - 1] == '\n') {
    --end;
  } else {
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  }
  std::string out(text.substr(0, end));
  if (kept) out += '\n';
  for (const char32_t c : kEllipsisLine) support::AppendUtf8(c, &out);
  return out;
}

int XftDpi(std::string_view resources) {
  std::size_t start = 0;
  while (start < resources.size()) {
    std::size_t end = resources.find('\n', start);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(start, end - start);
    start = end + 1;
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    constexpr std::string_view kName = "Xft.dpi";
    if (line.substr(0, kName.size()) != kName) continue;
    line.remove_prefix(kName.size());
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() != ':') continue;
    line.remove_prefix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    // Desktops write it whole ("192") or with a fraction ("96.5").
    long whole = 0;
    std::size_t i = 0;
    for (;
         i < line.size() && line[i] >= '0' && line[i] <= '9' && whole < 100000;
         ++i) {
      whole = whole * 10 + (line[i] - '0');
    }
    if (i == 0) return 0;
    if (i < line.size() && line[i] == '.' && i + 1 < line.size() &&
        line[i + 1] >= '5' && line[i + 1] <= '9') {
      ++whole;
    }
    // Resolutions outside these bounds would make an unusable box.
    return whole >= 24 && whole <= 960 ? static_cast<int>(whole) : 0;
  }
  return 0;
}

int Scaled(int px, int dpi) {
  if (dpi <= 0) return px;
  const long scaled = (static_cast<long>(px) * dpi + 48) / 96;
  return px > 0 && scaled < 1 ? 1 : static_cast<int>(scaled);
}

}  // namespace box_helper
