// The console: the line writer every line of output goes through, the saying
// written as lines, and the timed wait. The OS's side, standard output and
// the tick counter, comes in through Sink and TickSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "present/encoding.h"

namespace platform {
class Event;
}

namespace present {

/// Where written bytes go: standard output or error, or a recorder in tests.
class Sink {
 public:
  virtual ~Sink() = default;
  /// Writes all n bytes. Returns 0 or the OS's error code.
  virtual int Write(const char* data, std::size_t n) = 0;
  /// Writes n bytes of UTF-8 text: to a Windows console as UTF-16, which
  /// shows its letters whatever the console's code page; elsewhere as its
  /// bytes. Returns 0 or the OS's error code.
  virtual int WriteUtf8(const char* data, std::size_t n) {
    return Write(data, n);
  }
  /// True for a console or terminal, where every write is passed on at once.
  virtual bool IsConsole() const = 0;
};

/// Writes lines (each ending in the system's line end) to any sink. On a
/// console every write is passed on at once, through a buffer of one block.
/// Redirected output is gathered in a buffer of many blocks and passed on
/// when it is full and on Flush, always in whole blocks but for the last
/// write, so a reader of a pipe sees whole blocks and a saying of many short
/// lines costs few writes. The first failed write is kept; everything after
/// it is dropped.
class LineWriter {
 public:
  static constexpr std::size_t kBlockSize = 128;
  /// The buffer of redirected output, a whole number of blocks.
  static constexpr std::size_t kGatherSize = 64 * 1024;

  /// Lines end in line_end: CR LF on Windows, LF elsewhere.
  LineWriter(Sink& sink, std::string_view line_end);

  void Text(std::string_view text);
  /// UTF-8 text: on a console through Sink::WriteUtf8, in one call;
  /// redirected, its bytes, as Text.
  void Utf8Text(std::string_view text);
  void Char(char c) { Text(std::string_view(&c, 1)); }
  void Int(std::int64_t value);
  void EndLine() { Text(line_end_); }

  /// Passes on what is buffered. Returns error().
  int Flush();
  /// Passes on the whole blocks that are buffered and keeps the rest, so
  /// that a reader has what a buffer of one block would have given it (before
  /// a wait, say). Returns error().
  int PassWholeBlocks();

  /// 0, or the OS's code for the first write that failed.
  int error() const { return error_; }

 private:
  Sink& sink_;
  const std::string_view line_end_;
  const bool console_;
  const std::size_t size_;
  std::unique_ptr<char[]> buf_;
  std::size_t used_ = 0;
  int error_ = 0;
};

/// Writes the saying with each "|" turned into a line end, then one line
/// end; a UTF-8 saying as UTF-8 text (LineWriter::Utf8Text). Consumes
/// saying.
void PresentOnConsole(std::string& saying, LineWriter& out,
                      Encoding encoding = Encoding::kOem);

/// The head of a saying from which its encoding is told when the saying
/// comes in pieces and is longer than that.
inline constexpr std::size_t kEncodingHeadBytes = 1 << 20;

/// Writes a saying that comes in pieces, byte for byte as PresentOnConsole
/// writes it whole: each "|" becomes a line end as it passes, and End adds
/// the last one. It holds no more than a UTF-8 character cut by a piece's
/// edge (a console write never cuts one) and, while the encoding is still
/// to be told, the saying's head.
class SayingOnConsole {
 public:
  /// In `encoding`; where tell_encoding is set, in the one SayingEncoding
  /// gives the whole saying, or its first kEncodingHeadBytes (a character
  /// cut at their end aside) where it is longer.
  SayingOnConsole(LineWriter& out, Encoding encoding,
                  bool tell_encoding = false);

  /// Takes the next piece. Returns false once output has failed.
  bool Piece(std::string_view piece);
  /// The saying's end: what is held, and its line end.
  void End();
  /// The saying cut short (its read failed): what is held, with no line
  /// end.
  void Stop();

 private:
  void Write(std::string_view piece);
  // A stretch without a bar; `open` when more of its line may follow.
  void Text(std::string_view stretch, bool open);

  LineWriter& out_;
  Encoding encoding_;
  bool telling_;
  std::string head_;
  std::string cut_;  // the start of a UTF-8 character, its rest to come
};

/// Timeouts below this many milliseconds mean no wait at all.
inline constexpr std::uint16_t kShortestWaitMs = 1000;

/// The millisecond tick counter, wrapping at 2^32, and a way to let time
/// pass on it; faked in tests.
class TickSource {
 public:
  virtual ~TickSource() = default;
  virtual std::uint32_t Now() = 0;
  /// Sleeps for about ms milliseconds, or until wake (when given) is set.
  virtual void Sleep(std::uint32_t ms, platform::Event* wake) = 0;
};

/// Waits until more than ms milliseconds have passed, or, when acknowledged
/// is given, until it is set. Only the tick readings decide; in between it
/// sleeps for the time that is left, so it takes no processor time. Elapsed
/// time is taken modulo 2^32, so the counter's wrap does no harm.
void WaitTimeout(std::uint32_t ms, TickSource& ticks,
                 platform::Event* acknowledged = nullptr);

}  // namespace present
