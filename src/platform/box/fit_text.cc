#include "platform/box/fit_text.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Lays text out as the box does, line by line, and stops once it has more
// lines than the limits hold. A word wider than the wrap stands on a line of
// its own up to split_width, and is broken there.
class Layout {
 public:
  Layout(const FitLimits& limits, const MeasureLine& measure, int split_width)
      : limits_(limits),
        measure_(measure),
        split_width_(split_width),
        // No character is narrower than 1, so no more than this many fit
        // max_width: a longer run is not measured whole.
        cap_(static_cast<std::size_t>(std::max(limits.max_width, 1)) + 1) {}

  /// Lays out text; false once it needs more than max_lines lines.
  bool Run(std::wstring_view text) {
    std::size_t start = 0;
    while (true) {
      const std::size_t stop =
          std::min(text.find_first_of(L"\r\n", start), text.size());
      if (!Add(text.substr(start, stop - start), stop < text.size())) {
        return false;
      }
      if (stop == text.size()) return true;
      start = stop + 1;
      if (text[stop] == L'\r' && start < text.size() && text[start] == L'\n') {
        ++start;
      }
    }
  }

  const std::vector<std::wstring_view>& lines() const { return lines_; }
  bool broke_run() const { return broke_run_; }

  /// The most of run's start, at least one character, that is no wider
  /// than width; a surrogate pair stays whole.
  std::size_t FittingPrefix(std::wstring_view run, int width) const {
    std::size_t lo = 1;
    std::size_t hi = std::min(run.size(), cap_);
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo + 1) / 2;
      if (measure_(run.substr(0, mid)) <= width) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    if (lo < run.size() && IsLowSurrogate(run[lo])) lo += lo == 1 ? 1 : -1;
    return std::min(lo, run.size());
  }

 private:
  // Adds the lines of one line of the text.
  bool Add(std::wstring_view line, bool break_follows) {
    const std::size_t n = line.size();
    std::size_t pos = 0;
    do {
      std::size_t end = pos;   // the line's end, without trailing blanks
      std::size_t next = pos;  // where the next word starts looking
      bool wide = false;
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
        if (width <= split_width_) {
          end = next = word_end;
          wide = true;
        } else {
          end = next = pos + FittingPrefix(candidate, split_width_);
          broke_run_ = true;
        }
        break;
      }
      lines_.push_back(line.substr(pos, end - pos));
      pos = next;
      while (pos < n && IsBlank(line[pos])) ++pos;
      // Wine's box gives a line break after such a line a line of its own.
      if (wide && pos == n && break_follows) ++extra_;
      if (lines_.size() + extra_ > limits_.max_lines) return false;
    } while (pos < n);
    return true;
  }

  int Width(std::wstring_view text) const {
    if (text.size() <= cap_) return measure_(text);
    return std::max(measure_(text.substr(0, cap_)), limits_.max_width + 1);
  }

  const FitLimits& limits_;
  const MeasureLine& measure_;
  const int split_width_;
  const std::size_t cap_;
  std::vector<std::wstring_view> lines_;
  std::size_t extra_ = 0;
  bool broke_run_ = false;
};

}  // namespace

std::optional<std::wstring> FitText(std::wstring_view text,
                                    const FitLimits& limits,
                                    const MeasureLine& measure,
                                    std::wstring_view ellipsis, bool cut_off) {
  if (Layout as_is(limits, measure, limits.max_width);
      !cut_off && as_is.Run(text) && !as_is.broke_run()) {
    return std::nullopt;
  }
  // What is cut is laid out anew, every line within the wrap: the box then
  // shows these lines and no others.
  Layout layout(limits, measure, limits.wrap_width);
  const bool over = !layout.Run(text) || cut_off;
  const std::vector<std::wstring_view>& lines = layout.lines();
  std::wstring out;
  if (over && limits.max_lines <= 1) {
    // No room for a line of its own: the one line ends in the ellipsis.
    const std::wstring_view first = lines.front();
    const int room = std::max(limits.wrap_width - measure(ellipsis), 0);
    out.assign(
        first.substr(0, first.empty() ? 0 : layout.FittingPrefix(first, room)));
    out.append(ellipsis);
    return out;
  }
  const std::size_t keep =
      over ? std::min(lines.size(), limits.max_lines - 1) : lines.size();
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

bool FitsIn(const Rect& box, const Rect& work) {
  return box.width() <= work.width() && box.height() <= work.height();
}

FitLimits LimitsInBox(const BoxLayout& laid_out, const Rect& work,
                      int line_height) {
  const int margin_x = laid_out.box.width() - laid_out.text.width();
  const int margin_y = laid_out.box.height() - laid_out.text.height();
  FitLimits limits;
  limits.max_width = std::max(1, work.width() - margin_x);
  // A text that came out empty was not laid out: the screen's width is
  // the wrap then.
  limits.wrap_width =
      laid_out.text.height() > 0
          ? std::clamp(laid_out.text.width(), 1, limits.max_width)
          : limits.max_width;
  limits.max_lines = static_cast<std::size_t>(
      std::max(1, (work.height() - margin_y) / std::max(line_height, 1)));
  return limits;
}

BoxLayout Refit(const BoxLayout& laid_out, const Rect& work, int text_width,
                int text_height) {
  const Rect& box = laid_out.box;
  const Rect& text = laid_out.text;
  const Rect& button = laid_out.button;
  const int width =
      std::min(box.width() - text.width() + text_width, work.width());
  const int height =
      std::min(box.height() - text.height() + text_height, work.height());
  BoxLayout out;
  out.box.left = work.left + (work.width() - width) / 2;
  out.box.top = work.top + (work.height() - height) / 2;
  out.box.right = out.box.left + width;
  out.box.bottom = out.box.top + height;
  // Everything inside moves with the box.
  const int dx = out.box.left - box.left;
  const int dy = out.box.top - box.top;
  out.text = {text.left + dx, text.top + dy, text.left + dx + text_width,
              text.top + dy + text_height};
  // OK keeps its gap to the side it sits at; one about in the middle (a
  // few pixels off, as some systems centre it) keeps its share of the room.
  const int gap_left = button.left - box.left;
  const int gap_right = box.right - button.right;
  const int room = width - button.width();
  int left = out.box.left + gap_left;
  if (width != box.width() && 2 * gap_right < gap_left) {
    left = out.box.left + room - gap_right;
  } else if (width != box.width() && 2 * gap_left >= gap_right &&
             gap_left + gap_right > 0) {
    left = out.box.left + static_cast<int>(static_cast<long long>(gap_left) *
                                           room / (gap_left + gap_right));
  }
  const int top = out.text.bottom + (button.top - text.bottom);
  out.button = {left, top, left + button.width(), top + button.height()};
  return out;
}

}  // namespace platform
