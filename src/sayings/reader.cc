#include "sayings/reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "sayings/scan.h"

namespace sayings {
namespace {

// A line that does not end in the block where it begins, collected in pieces.
// A string that grows copies itself into one twice as large, so while it grows
// the old and the new copy are both in memory; the pieces are moved into a
// string of the exact size and freed one by one instead, which keeps the peak
// near the line's own size. A piece is large enough that the C library takes
// it from the OS directly and gives it back when it is freed.
class LongLine {
 public:
  void Append(const char* p, std::size_t n) {
    while (n > 0) {
      const std::size_t used = size_ % BlockReader::kLongLinePiece;
      if (used == 0) {
        // Not value-initialised: a page is touched only when bytes land there.
        pieces_.emplace_back(new char[BlockReader::kLongLinePiece]);
      }
      const std::size_t room = BlockReader::kLongLinePiece - used;
      const std::size_t take = n < room ? n : room;
      std::memcpy(pieces_.back().get() + used, p, take);
      size_ += take;
      p += take;
      n -= take;
    }
  }

  void MoveTo(std::string* line) {
    line->clear();
    line->reserve(size_);
    std::size_t left = size_;
    for (auto& piece : pieces_) {
      const std::size_t take = left < BlockReader::kLongLinePiece
                                   ? left
                                   : BlockReader::kLongLinePiece;
      line->append(piece.get(), take);
      left -= take;
      piece.reset();
    }
    pieces_.clear();
    size_ = 0;
  }

 private:
  std::vector<std::unique_ptr<char[]>> pieces_;
  std::size_t size_ = 0;
};

}  // namespace

char* ReadBuffer::Room(std::size_t n) {
  if (n > room_) {
    storage_.reset();  // first, so its memory can serve the larger block
    storage_.reset(new char[n + kAlignment - 1]);
    const auto start = reinterpret_cast<std::uintptr_t>(storage_.get());
    const std::uintptr_t aligned =
        (start + kAlignment - 1) & ~std::uintptr_t{kAlignment - 1};
    data_ = storage_.get() + (aligned - start);
    room_ = n;
  }
  return data_;
}

BlockReader::BlockReader(ByteSource& source, std::size_t block,
                         std::uint64_t start)
    : source_(source),
      own_(std::make_unique<ReadBuffer>(block)),
      buffer_(*own_),
      cap_(block),
      start_(start),
      offset_(start) {}

BlockReader::BlockReader(ByteSource& source, ReadBuffer& buffer,
                         std::uint64_t start)
    : source_(source),
      buffer_(buffer),
      cap_(buffer.size()),
      start_(start),
      offset_(start) {}

int BlockReader::Fill() {
  while (pos_ == end_ && !done_) {
    // The first reads are short: a small file then lands in the same few
    // pages of the buffer instead of one fresh page for every 4 KiB it holds,
    // and a page first touched costs more than a read.
    const std::size_t want =
        offset_ - start_ < kShortReadsUpTo && kShortRead < cap_ ? kShortRead
                                                                : cap_;
    const auto ask = static_cast<std::size_t>(
        std::min<std::uint64_t>(want, limit_ - offset_));
    std::size_t got = 0;
    if (ask > 0) {
      buf_ = buffer_.Room(ask);
      if (const int err = source_.ReadAt(offset_, buf_, ask, &got)) return err;
    }
    pos_ = 0;
    end_ = got;
    offset_ += got;
    if (got == 0) done_ = true;
  }
  return 0;
}

int BlockReader::CountLines(std::uint64_t* count, Checkpoints* checkpoints) {
  Tally tally;
  if (const int err = Count(UINT64_MAX, &tally, checkpoints)) return err;
  *count = tally.Lines();
  return 0;
}

int BlockReader::Count(std::uint64_t end, Tally* tally,
                       Checkpoints* checkpoints) {
  limit_ = end;
  for (;;) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) break;
    const char* p = buf_ + pos_;
    const std::size_t n = end_ - pos_;
    const CountResult r = CountCrs(p, n);
    tally->Take(p, r.data, r.crs);
    if (r.data < n) {  // a Ctrl-Z
      pos_ += r.data;
      end_ = pos_;
      done_ = true;
      tally->ended = true;
      return 0;
    }
    pos_ = end_;
    if (checkpoints != nullptr) checkpoints->Add(offset_, tally->crs);
  }
  return 0;
}

int BlockReader::SkipLf() {
  if (const int err = Fill()) return err;
  if (pos_ < end_ && buf_[pos_] == kLf) ++pos_;
  return 0;
}

int BlockReader::ReadLine(std::uint64_t index, std::string* line,
                          bool* reached) {
  line->clear();
  *reached = false;
  std::uint64_t to_skip = index;
  while (to_skip > 0) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) return 0;
    const FindResult r = FindNthCr(buf_ + pos_, end_ - pos_, to_skip);
    if (r.found) {
      pos_ += r.pos + 1;
      // The LF that belongs to this line end may sit in the next block.
      if (const int err = SkipLf()) return err;
      break;
    }
    to_skip -= r.crs;
    if (r.pos < end_ - pos_) {  // a Ctrl-Z
      pos_ += r.pos;
      done_ = true;
      end_ = pos_;
      return 0;
    }
    pos_ = end_;
  }
  // A line exists only where data follows the previous line end; the
  // position after the last line end begins none.
  if (const int err = Fill()) return err;
  if (pos_ == end_) return 0;
  if (buf_[pos_] == kEndOfData) {
    done_ = true;
    end_ = pos_;
    return 0;
  }
  *reached = true;
  LongLine long_line;
  bool first_block = true;
  bool whole = false;  // the line ended in the block where it began
  bool ended_by_cr = false;
  for (;;) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) break;
    const std::size_t stop = FindLineStop(buf_ + pos_, end_ - pos_);
    const bool ends_here = pos_ + stop < end_;
    if (first_block && ends_here) {
      line->assign(buf_ + pos_, stop);
      whole = true;
    } else {
      long_line.Append(buf_ + pos_, stop);
    }
    first_block = false;
    pos_ += stop;
    if (ends_here) {
      if (buf_[pos_] == kEndOfData) {
        done_ = true;
        end_ = pos_;
      } else {
        ++pos_;  // the CR
        ended_by_cr = true;
      }
      break;
    }
  }
  if (!whole) long_line.MoveTo(line);
  return ended_by_cr ? SkipLf() : 0;
}

}  // namespace sayings
