#include "present/console.h"

#include <cstring>

#include "platform/thread.h"

namespace present {

LineWriter::LineWriter(Sink& sink, std::string_view line_end)
    : sink_(sink), line_end_(line_end), console_(sink.IsConsole()) {}

void LineWriter::Text(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  // A console gets the buffer at the end of every write, too.
  while (error_ == 0 && (n > 0 || (console_ && used_ > 0))) {
    if (used_ == 0 && n >= kBufferSize) {
      // Whole buffers' worth go out in one call: the bytes passed on are the
      // same as through the buffer, a block at a time, just with fewer calls.
      const std::size_t whole = n - n % kBufferSize;
      error_ = sink_.Write(p, whole);
      p += whole;
      n -= whole;
      continue;
    }
    const std::size_t room = kBufferSize - used_;
    const std::size_t take = n < room ? n : room;
    std::memcpy(buf_ + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
    if (used_ == kBufferSize || (console_ && n == 0)) {
      error_ = sink_.Write(buf_, used_);
      used_ = 0;
    }
  }
}

void LineWriter::Utf8Text(std::string_view text) {
  if (!console_) return Text(text);
  // A console has had the buffer at the end of the last write: it is empty.
  if (error_ == 0 && !text.empty()) {
    error_ = sink_.WriteUtf8(text.data(), text.size());
  }
}

void LineWriter::Int(std::int64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* p = end;
  // Works on the magnitude as unsigned, so the most negative value is fine.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--p = '-';
  Text(std::string_view(p, static_cast<std::size_t>(end - p)));
}

int LineWriter::Flush() {
  if (used_ > 0 && error_ == 0) error_ = sink_.Write(buf_, used_);
  used_ = 0;
  return error_;
}

void PresentOnConsole(std::string& saying, LineWriter& out, Encoding encoding) {
  const auto text = [&](std::string_view piece) {
    if (encoding == Encoding::kUtf8) {
      out.Utf8Text(piece);
    } else {
      out.Text(piece);
    }
  };
  std::string_view rest = saying;
  for (std::size_t bar = rest.find('|'); bar != std::string_view::npos;
       bar = rest.find('|')) {
    text(rest.substr(0, bar));
    out.EndLine();
    rest.remove_prefix(bar + 1);
  }
  text(rest);
  out.EndLine();
  saying.clear();
}

void WaitTimeout(std::uint32_t ms, TickSource& ticks,
                 platform::Event* acknowledged) {
  const std::uint32_t start = ticks.Now();
  for (;;) {
    const std::uint32_t elapsed = ticks.Now() - start;
    if (elapsed > ms) return;
    if (acknowledged != nullptr && acknowledged->IsSet()) return;
    // Up to the first reading that can show more than ms; a sleep that ends
    // early (or a coarse counter) only costs another pass.
    const std::uint64_t left = std::uint64_t{ms} - elapsed + 1;
    ticks.Sleep(
        left > 0xfffffffeu ? 0xfffffffeu : static_cast<std::uint32_t>(left),
        acknowledged);
  }
}

}  // namespace present
