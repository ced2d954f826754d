// A text in a fixed buffer that is cut short rather than overrun, for the
// small Windows programs, which take no C++ library along.
#pragma once

namespace support {

/// Up to N - 1 characters and the NUL after them.
template <typename Char, unsigned N>
class BoundedText {
 public:
  static_assert(N > 1);

  /// Appends more, as much as there is room for.
  BoundedText& operator<<(const Char* more) {
    for (; *more != '\0'; ++more) Put(*more);
    return *this;
  }
  /// Appends n in decimal.
  BoundedText& operator<<(unsigned long long n) {
    Char digits[21];
    unsigned at = sizeof digits / sizeof digits[0];
    digits[--at] = '\0';
    do {
      digits[--at] = static_cast<Char>('0' + n % 10);
      n /= 10;
    } while (n != 0);
    return *this << digits + at;
  }
  /// Drops everything after the first length characters.
  void Cut(unsigned length) {
    if (length < length_) length_ = length;
    text_[length_] = '\0';
  }
  /// Takes the text back to empty, to be written afresh.
  void Clear() {
    Cut(0);
    cut_short_ = false;
  }

  const Char* text() const { return text_; }
  /// The buffer, for a system call to write into; Adopt then takes what it
  /// wrote.
  Char* buffer() { return text_; }
  static constexpr unsigned capacity() { return N; }
  /// Takes the first length characters that a system call wrote into
  /// buffer(); a length that does not fit marks the text cut short.
  void Adopt(unsigned length) {
    if (length >= N) {
      length_ = 0;
      cut_short_ = true;
    } else {
      length_ = length;
    }
    text_[length_] = '\0';
  }
  unsigned length() const { return length_; }
  /// Whether anything given to it was dropped.
  bool cut_short() const { return cut_short_; }

 private:
  void Put(Char c) {
    if (length_ + 1 < N) {
      text_[length_++] = c;
      text_[length_] = '\0';
    } else {
      cut_short_ = true;
    }
  }

  Char text_[N] = {};
  unsigned length_ = 0;
  bool cut_short_ = false;
};

/// The longest path Windows knows, and a command line's limit, with the NUL.
inline constexpr unsigned kWindowsTextLength = 32768;
/// A path or a command line of the small Windows programs.
using WindowsText = BoundedText<wchar_t, kWindowsTextLength>;

}  // namespace support
