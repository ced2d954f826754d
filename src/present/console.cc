#include "present/console.h"

#include <cstring>

#include "support/wtf8.h"
#include "platform/thread.h"

namespace present {

LineWriter::LineWriter(Sink& sink, std::string_view line_end)
    : sink_(sink),
      line_end_(line_end),
      console_(sink.IsConsole()),
      size_(console_ ? kBlockSize : kGatherSize),
      buf_(new char[size_]) {}

void LineWriter::Text(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  // A console gets the buffer at the end of every write, too.
  while (error_ == 0 && (n > 0 || (console_ && used_ > 0))) {
    if (used_ == 0 && n >= size_) {
      // Whole buffers' worth go out in one call: the bytes passed on are the
      // same as through the buffer, in whole blocks, just with fewer calls.
      const std::size_t whole = n - n % kBlockSize;
      error_ = sink_.Write(p, whole);
      p += whole;
      n -= whole;
      continue;
    }
    const std::size_t room = size_ - used_;
    const std::size_t take = n < room ? n : room;
    std::memcpy(buf_.get() + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
    if (used_ == size_ || (console_ && n == 0)) {
      error_ = sink_.Write(buf_.get(), used_);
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

int LineWriter::PassWholeBlocks() {
  const std::size_t whole = used_ - used_ % kBlockSize;
  if (whole > 0 && error_ == 0) {
    error_ = sink_.Write(buf_.get(), whole);
    std::memmove(buf_.get(), buf_.get() + whole, used_ - whole);
    used_ -= whole;
  }
  return error_;
}

int LineWriter::Flush() {
  if (used_ > 0 && error_ == 0) error_ = sink_.Write(buf_.get(), used_);
  used_ = 0;
  return error_;
}

namespace {

// Where a UTF-8 character that text ends in begins, when its last bytes
// start one and cut it short; else text.size().
std::size_t CutCharacter(std::string_view text) {
  const std::size_t n = text.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(text[n - back]);
    if ((b & 0xC0) == 0x80) continue;
    return support::ReadUtf8Lead(b).length > back ? n - back : n;
  }
  return n;
}

}  // namespace

void PresentOnConsole(std::string& saying, LineWriter& out, Encoding encoding) {
  SayingOnConsole shown(out, encoding);
  shown.Piece(saying);
  shown.End();
  saying.clear();
}

SayingOnConsole::SayingOnConsole(LineWriter& out, Encoding encoding,
                                 bool tell_encoding)
    : out_(out), encoding_(encoding), telling_(tell_encoding) {}

bool SayingOnConsole::Piece(std::string_view piece) {
  if (!telling_) {
    Write(piece);
  } else {
    head_.append(piece);
    if (head_.size() >= kEncodingHeadBytes) {
      // A saying this long is told by its head, as a box is shown its head.
      const std::string_view head =
          std::string_view(head_).substr(0, kEncodingHeadBytes);
      encoding_ = SayingEncoding(head.substr(0, CutCharacter(head)), false);
      telling_ = false;
      Write(head_);
      std::string().swap(head_);
    }
  }
  return out_.error() == 0;
}

void SayingOnConsole::End() {
  Stop();
  out_.EndLine();
}

void SayingOnConsole::Stop() {
  if (telling_) {
    encoding_ = SayingEncoding(head_, false);
    telling_ = false;
    Write(head_);
    std::string().swap(head_);
  }
  Text({}, false);
}

void SayingOnConsole::Write(std::string_view piece) {
  for (std::size_t bar = piece.find('|'); bar != std::string_view::npos;
       bar = piece.find('|')) {
    Text(piece.substr(0, bar), false);
    out_.EndLine();
    piece.remove_prefix(bar + 1);
  }
  Text(piece, true);
}

void SayingOnConsole::Text(std::string_view stretch, bool open) {
  if (encoding_ != Encoding::kUtf8) return out_.Text(stretch);
  if (!cut_.empty()) {
    const std::size_t length =
        support::ReadUtf8Lead(static_cast<unsigned char>(cut_[0])).length;
    while (cut_.size() < length && !stretch.empty() &&
           (static_cast<unsigned char>(stretch[0]) & 0xC0) == 0x80) {
      cut_ += stretch[0];
      stretch.remove_prefix(1);
    }
    // Whole, or ill-formed either way: it goes as it is.
    if (cut_.size() == length || !stretch.empty() || !open) {
      out_.Utf8Text(cut_);
      cut_.clear();
    }
  }
  const std::size_t keep =
      open && cut_.empty() ? CutCharacter(stretch) : stretch.size();
  out_.Utf8Text(stretch.substr(0, keep));
  cut_.append(stretch.substr(keep));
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
