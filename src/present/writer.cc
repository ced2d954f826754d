#include "present/writer.h"

#include <cstring>

#include "platform/platform.h"

namespace present {
namespace {

class Stdout : public Sink {
 public:
  int Write(const char* data, std::size_t n) override {
    return platform::WriteStdout(data, n);
  }
  bool IsConsole() const override { return console_; }

 private:
  const bool console_ = platform::StdoutIsCharDevice();
};

}  // namespace

Sink& StdoutSink() {
  static Stdout sink;
  return sink;
}

ConsoleWriter::ConsoleWriter(Sink& sink)
    : sink_(sink), console_(sink.IsConsole()) {}

void ConsoleWriter::Put(const char* data, std::size_t n) {
  if (error_ == 0) error_ = sink_.Write(data, n);
}

void ConsoleWriter::Text(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  while (n > 0 && error_ == 0) {
    if (used_ == 0 && n >= kBufferSize) {
      // Whole buffers' worth go out in one call: the bytes passed on are the
      // same as through the buffer, a block at a time, just with fewer calls.
      const std::size_t whole = n - n % kBufferSize;
      Put(p, whole);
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
    if (used_ == kBufferSize) Flush();
  }
  if (console_) Flush();
}

void ConsoleWriter::Int(std::int64_t value) {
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

int ConsoleWriter::Flush() {
  if (used_ > 0) {
    Put(buf_, used_);
    used_ = 0;
  }
  return error_;
}

}  // namespace present
