// The console line writer every line of output goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace present {

/// Where written bytes go: standard output, or a recorder in tests.
class Sink {
 public:
  virtual ~Sink() = default;
  /// Writes all n bytes. Returns 0 or the OS's error code.
  virtual int Write(const char* data, std::size_t n) = 0;
  /// True for a console or terminal, where every write is passed on at once.
  virtual bool IsConsole() const = 0;
};

/// Standard output of this process.
Sink& StdoutSink();

/// Collects output in a 128-byte buffer. On a console the buffer is passed
/// on after every write; otherwise only when it is full and on Flush, so a
/// reader of a pipe sees the output in whole blocks. The first failed write
/// is kept; everything after it is dropped.
class ConsoleWriter {
 public:
  static constexpr std::size_t kBufferSize = 128;

  explicit ConsoleWriter(Sink& sink);

  void Text(std::string_view text);
  void Char(char c) { Text(std::string_view(&c, 1)); }
  void Int(std::int64_t value);
  /// CR LF.
  void EndLine() { Text("\r\n"); }

  /// Passes on what is buffered. Returns error().
  int Flush();

  /// 0, or the OS's code for the first write that failed.
  int error() const { return error_; }

 private:
  void Put(const char* data, std::size_t n);

  Sink& sink_;
  const bool console_;
  char buf_[kBufferSize];
  std::size_t used_ = 0;
  int error_ = 0;
};

}  // namespace present
