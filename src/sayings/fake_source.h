// In-memory byte sources for the sayings tests.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "sayings/reader.h"

namespace sayings {

/// Serves a string, at most `chunk` bytes a read; fails with `error` for a
/// read that starts at or after `fail_at`, and serves no bytes past it.
/// Counts the bytes it served and notes the largest read; can be cut short
/// while it is read (CutWhen). Safe to read from several threads at once.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, std::size_t chunk = SIZE_MAX,
                        std::size_t fail_at = SIZE_MAX, int error = 0)
      : data_(std::move(data)),
        chunk_(chunk),
        fail_at_(fail_at),
        error_(error) {
    info.volume = 1;
    info.index = 1;
    info.size = data_.size();
  }

  int ReadAt(std::uint64_t offset, char* buf, std::size_t cap,
             std::size_t* got) override {
    *got = 0;
    std::size_t asked = largest_ask_.load();
    while (cap > asked && !largest_ask_.compare_exchange_weak(asked, cap)) {
    }
    if (offset >= fail_at_) return error_;
    if (offset >= cut_when_) cut_ = true;
    const std::size_t size =
        cut_ ? std::min(cut_to_, data_.size()) : data_.size();
    if (offset >= size) return 0;
    const auto at = static_cast<std::size_t>(offset);
    const std::size_t n = std::min({cap, chunk_, size - at, fail_at_ - at,
                                    cut_ ? SIZE_MAX : cut_when_ - at});
    std::memcpy(buf, data_.data() + at, n);
    served_ += n;
    *got = n;
    return 0;
  }

  /// From the first read at or past `when` on, the data ends at `to`: a
  /// file cut short under its reader. Reads before it serve no bytes past
  /// `when`. Info still tells the size it had.
  void CutWhen(std::size_t when, std::size_t to) {
    cut_when_ = when;
    cut_to_ = to;
  }

  int Info(FileInfo* out) override {
    *out = info;
    return info_error;
  }

  /// What Info tells, and the error it returns.
  FileInfo info;
  int info_error = 0;

  void WillFill(char*, std::size_t n) override {
    ++fills_;
    filled_ = n;
  }

  std::uint64_t served() const { return served_; }
  /// How often WillFill was called, and with how many bytes the last time.
  int fills() const { return fills_; }
  std::size_t filled() const { return filled_; }
  /// The most bytes one read asked for.
  std::size_t largest_ask() const { return largest_ask_; }

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t fail_at_;
  int error_;
  std::size_t cut_when_ = SIZE_MAX;
  std::size_t cut_to_ = SIZE_MAX;
  std::atomic<bool> cut_{false};
  std::atomic<std::uint64_t> served_{0};
  std::atomic<std::size_t> largest_ask_{0};
  int fills_ = 0;
  std::size_t filled_ = 0;
};

/// Line `index` (0-based) of data as a reader from the front finds it, or
/// "(none)" where there is none.
inline std::string LineFromTheFront(const std::string& data,
                                    std::uint64_t index,
                                    LineEnds rules = kSystemLineEnds) {
  StringSource source(data);
  BlockReader reader(source, rules);
  std::string line;
  bool reached = false;
  if (reader.ReadLine(index, &line, &reached) != 0) return "(read error)";
  return reached ? line : "(none)";
}

// The narrow text as UTF-16 in `units`: each byte its unit, where the
// bytes that are no line end nor Ctrl-Z get a high half that is one (so a
// scan by bytes would find line ends inside them), and a '\x7f' at the very
// end stays a byte of its own, left over.
inline std::string Widen(const std::string& narrow, Units units) {
  static const unsigned char kDecoys[] = {0x0D, 0x0A, 0x1A, 0x00, 0xD8};
  std::string wide;
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    const auto c = static_cast<unsigned char>(narrow[i]);
    if (c == 0x7f && i + 1 == narrow.size()) {
      wide += '\x7f';
      continue;
    }
    const bool special = c == '\r' || c == '\n' || c == 0x1a;
    // NUL stays U+0000, and an LF beside it U+000A.
    const unsigned char high = special || c == 0 ? 0 : kDecoys[c % 5];
    const char low = static_cast<char>(c);
    const char hi = static_cast<char>(high);
    if (units == Units::kUtf16Le) {
      wide += low;
      wide += hi;
    } else {
      wide += hi;
      wide += low;
    }
  }
  return wide;
}

inline std::vector<std::string> Widen(const std::vector<std::string>& lines,
                                      Units units) {
  std::vector<std::string> wide;
  for (const std::string& line : lines) wide.push_back(Widen(line, units));
  return wide;
}

}  // namespace sayings
