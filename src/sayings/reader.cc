#include "sayings/reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sayings/scan.h"

namespace sayings {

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

BlockReader::BlockReader(ByteSource& source, LineEnds rules, std::size_t block,
                         std::uint64_t start)
    : source_(source),
      rules_(rules),
      own_(std::make_unique<ReadBuffer>(block)),
      buffer_(*own_),
      cap_(block),
      start_(start),
      offset_(start) {}

BlockReader::BlockReader(ByteSource& source, ReadBuffer& buffer, LineEnds rules,
                         std::uint64_t start)
    : source_(source),
      rules_(rules),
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
  *count = tally.Lines(rules_);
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
    const CountResult r = CountLineEnds(p, n, rules_, tally->last == kCr);
    tally->Take(p, r.data, r.ends);
    if (r.data < n) {  // a Ctrl-Z
      pos_ += r.data;
      end_ = pos_;
      done_ = true;
      tally->ended = true;
      return 0;
    }
    pos_ = end_;
    // Where an LF may follow, a read from here would take it for a line
    // end of its own.
    if (checkpoints != nullptr && !(rules_.bare_lf && tally->last == kCr)) {
      checkpoints->Add(offset_, tally->ends);
    }
  }
  return 0;
}

int BlockReader::SkipLf() {
  if (const int err = Fill()) return err;
  if (pos_ < end_ && buf_[pos_] == kLf) ++pos_;
  return 0;
}

int BlockReader::SkipTo(std::uint64_t index, bool* reached) {
  *reached = false;
  after_cr_ = false;  // at the start, or after a whole line end
  std::uint64_t to_skip = index;
  while (to_skip > 0) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) return 0;
    const FindResult r =
        FindNthLineEnd(buf_ + pos_, end_ - pos_, to_skip, rules_, after_cr_);
    if (r.found) {
      pos_ += r.pos;
      after_cr_ = false;
      // The LF that belongs to a CR may sit in the next block.
      if (buf_[pos_++] == kCr) {
        if (const int err = SkipLf()) return err;
      }
      break;
    }
    to_skip -= r.ends;
    after_cr_ = buf_[end_ - 1] == kCr;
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
  return 0;
}

int BlockReader::ReadLine(std::uint64_t index, std::string* line, bool* reached,
                          std::uint64_t longest, std::uint64_t most) {
  line->clear();
  if (const int err = SkipTo(index, reached)) return err;
  if (!*reached) return 0;
  bool first_block = true;
  bool ended_by_cr = false;
  for (;;) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) break;
    const std::size_t stop = FindLineStop(buf_ + pos_, end_ - pos_, rules_);
    const bool ends_here = pos_ + stop < end_;
    if (first_block && !ends_here && longest > 0) {
      const std::uint64_t room = std::min(longest, most);
      if (room > line->max_size()) throw std::bad_alloc();
      line->reserve(static_cast<std::size_t>(room));
      source_.WillFill(line->data(), line->capacity());
    }
    const std::uint64_t left = most - line->size();
    if (stop >= left) {
      // The rest of the line is never needed: nothing reads past it.
      line->append(buf_ + pos_, static_cast<std::size_t>(left));
      pos_ += static_cast<std::size_t>(left);
      return 0;
    }
    line->append(buf_ + pos_, stop);
    first_block = false;
    pos_ += stop;
    if (ends_here) {
      if (buf_[pos_] == kEndOfData) {
        done_ = true;
        end_ = pos_;
      } else {
        ended_by_cr = buf_[pos_++] == kCr;  // else a bare LF, all of its end
      }
      break;
    }
  }
  return ended_by_cr ? SkipLf() : 0;
}

int BlockReader::StreamLine(std::uint64_t index, const PieceSink& take,
                            bool* reached) {
  if (const int err = SkipTo(index, reached)) return err;
  if (!*reached) return 0;
  for (;;) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) return 0;
    const std::size_t stop = FindLineStop(buf_ + pos_, end_ - pos_, rules_);
    const std::string_view piece(buf_ + pos_, stop);
    pos_ += stop;
    if (!piece.empty() && !take(piece)) return 0;
    if (pos_ < end_) {
      if (buf_[pos_] == kEndOfData) {
        done_ = true;
        end_ = pos_;
        return 0;
      }
      // A bare LF is all of its line end; the LF of a CR LF may sit in the
      // next block.
      return buf_[pos_++] == kCr ? SkipLf() : 0;
    }
  }
}

}  // namespace sayings
