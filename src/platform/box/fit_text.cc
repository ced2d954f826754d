#include "platform/box/fit_text.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Lays text out line by line and stops once it has more lines than the
// limits hold.
class Layout {
 public:
  Layout(const FitLimits& limits, const MeasureLine& measure)
      : limits_(limits),
        measure_(measure),
        // No character is narrower than 1, so no more than this many fit
        // max_width: a longer run is not measured whole.
        cap_(static_cast<std::size_t>(std::max(limits.max_width, 1)) + 1) {}

  /// Adds the lines of one line of the text; false once there are more
  /// than max_lines.
  bool Add(std::wstring_view line) {
    const std::size_t n = line.size();
    std::size_t pos = 0;
    do {
      std::size_t end = pos;   // the line's end, without trailing blanks
      std::size_t next = pos;  // where the next word starts looking
      while (true) {
        std::size_t word = next;
        while (word < n && IsBlank(line[word])) ++word;
        // A run longer than cap_ is too wide whatever follows.
        const std::size_t scan_end = std::min(n, word + cap_ + 1);
        std::size_t word_end = word;
        while (word_end < scan_end && !IsBlank(line[word_end])) ++word_end;
        if (word_end == word) {
          // Only blanks are left: a line of blanks keeps them.
          if (end == pos) end = n;
          next = n;
          break;
        }
        const std::wstring_view candidate = line.substr(pos, word_end - pos);
        const int width = Width(candidate);
        if (width <= limits_.wrap_width) {
          end = next = word_end;
          continue;
        }
        // The box breaks before a word that does not fit, and leaves one
        // that is wider than the wrap on a line of its own.
        if (end > pos) break;
        if (width <= limits_.max_width) {
          end = next = word_end;
        } else {
          end = next = pos + FittingPrefix(candidate);
          broke_run_ = true;
        }
        break;
      }
      lines_.push_back(line.substr(pos, end - pos));
      if (lines_.size() > limits_.max_lines) return false;
      pos = next;
      while (pos < n && IsBlank(line[pos])) ++pos;
    } while (pos < n);
    return true;
  }

  const std::vector<std::wstring_view>& lines() const { return lines_; }
  bool broke_run() const { return broke_run_; }

  /// The most of run's start, at least one character, that is no wider
  /// than max_width; a surrogate pair stays whole.
  std::size_t FittingPrefix(std::wstring_view run, int max_width = -1) const {
    if (max_width < 0) max_width = limits_.max_width;
    std::size_t lo = 1;
    std::size_t hi = std::min(run.size(), cap_);
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo + 1) / 2;
      if (measure_(run.substr(0, mid)) <= max_width) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    if (lo < run.size() && IsLowSurrogate(run[lo])) lo += lo == 1 ? 1 : -1;
    return std::min(lo, run.size());
  }

  int Width(std::wstring_view text) const {
    if (text.size() <= cap_) return measure_(text);
    return std::max(measure_(text.substr(0, cap_)), limits_.max_width + 1);
  }

 private:
  const FitLimits& limits_;
  const MeasureLine& measure_;
  const std::size_t cap_;
  std::vector<std::wstring_view> lines_;
  bool broke_run_ = false;
};

}  // namespace

std::optional<std::wstring> FitText(std::wstring_view text,
                                    const FitLimits& limits,
                                    const MeasureLine& measure,
                                    std::wstring_view ellipsis) {
  Layout layout(limits, measure);
  bool over = false;
  std::size_t start = 0;
  while (true) {
    const std::size_t stop =
        std::min(text.find_first_of(L"\r\n", start), text.size());
    if (!layout.Add(text.substr(start, stop - start))) {
      over = true;
      break;
    }
    if (stop == text.size()) break;
    start = stop + 1;
    if (text[stop] == L'\r' && start < text.size() && text[start] == L'\n') {
      ++start;
    }
  }
  if (!over && !layout.broke_run()) return std::nullopt;

  const std::vector<std::wstring_view>& lines = layout.lines();
  std::wstring out;
  if (over && limits.max_lines <= 1) {
    // No room for a line of its own: the one line ends in the ellipsis.
    // The ellipsis goes on the line's last word: a line with blanks must
    // stay within the wrap, or the box breaks it again.
    const std::wstring_view first = lines.front();
    const int limit = layout.Width(first) <= limits.wrap_width
                          ? limits.wrap_width
                          : limits.max_width;
    const int room = limit - measure(ellipsis);
    const std::size_t keep =
        first.empty() ? 0 : layout.FittingPrefix(first, std::max(room, 0));
    out.assign(first.substr(0, keep));
    out.append(ellipsis);
    return out;
  }
  const std::size_t keep = over ? limits.max_lines - 1 : lines.size();
  for (std::size_t i = 0; i < keep; ++i) {
    out.append(lines[i]);
    out.append(L"\r\n");
  }
  if (over) {
    out.append(ellipsis);
  } else if (!out.empty()) {
    out.resize(out.size() - 2);
  }
  return out;
}

}  // namespace platform
