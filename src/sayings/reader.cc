#include "sayings/reader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "sayings/scan.h"

namespace sayings {
namespace {

// The rest of a long line, read ahead of its writer: threads fill a ring of
// blocks in order, each finding where the line stops in its block while the
// block is in its cache, and the calling thread hands the blocks on. Blocks
// are claimed in turn by whoever comes first, the writer too, so a thread
// that never started costs speed and nothing else.
class AheadRing {
 public:
  AheadRing(std::uint64_t from, const ReadAhead& ahead, LineEnds rules)
      : from_(from),
        to_(ahead.to),
        block_(ahead.block),
        rules_(rules),
        readers_(ahead.helpers) {
    const std::size_t n = 2 * (std::size_t{ahead.helpers} + 1);
    slots_.reserve(n);
    // Taken here, so that no thread asks the allocator for memory.
    for (std::size_t i = 0; i < n; ++i) slots_.emplace_back(block_);
  }

  // A reader thread: claims blocks and fills them until the line is done.
  void Read(ByteSource& source) {
    for (;;) {
      std::uint64_t block = 0;
      {
        std::unique_lock lock(mutex_);
        // A block's slot is free once the block a round before it has been
        // handed on. A reader sleeps at once: the writer fills blocks too,
        // so no reader that wakes late keeps it waiting.
        room_.wait(lock, [&] { return Done(claimed_) || Free() > 0; });
        if (Done(claimed_)) return;
        block = claimed_++;
      }
      Fill(source, block);
    }
  }

  // The writer: hands the blocks on in order. *stopped tells whether the
  // line ended (its stop was found, the data ended, a read failed or `take`
  // wanted no more) before to_; *ran_out, where the data ended inside it.
  // Returns 0 or the failed read's error.
  int Stream(ByteSource& source, const BlockReader::PieceSink& take,
             bool* stopped, std::uint64_t* ran_out) {
    *stopped = true;
    for (std::uint64_t block = 0;; ++block) {
      Slot* slot = nullptr;
      {
        std::unique_lock lock(mutex_);
        if (Done(block)) {
          *stopped = false;
          return 0;
        }
        Slot& s = slots_[block % slots_.size()];
        const auto ready = [&] { return s.ready && s.block == block; };
        // While its block is not there, the writer fills the next one that
        // has a slot rather than wait: it copies beside the readers.
        while (!ready() && !Done(claimed_) && Free() > 0) {
          const std::uint64_t next = claimed_++;
          lock.unlock();
          Fill(source, next);
          lock.lock();
        }
        Await(lock, ready);
        slot = &s;
      }
      if (slot->error != 0) return slot->error;
      const bool go_on =
          slot->stop == 0 || take(std::string_view(slot->data, slot->stop));
      // The line stops in it, or the data ends with it: nothing further is
      // needed.
      const bool finished =
          slot->stop < slot->got || slot->got < Want(block) || !go_on;
      if (go_on && slot->stop == slot->got && slot->got < Want(block)) {
        *ran_out = At(block) + slot->got;
      }
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        slot->ready = false;
        handed_ = block + 1;
        if (finished) stop_ = true;
        // Waking a thread costs about as much as filling a block: the
        // readers are woken once there is a slot for each of them.
        wake = finished || Free() >= readers_;
      }
      if (wake) room_.notify_all();
      if (finished) return 0;
    }
  }

  // Lets the readers go, whatever way the writer left.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    filled_.notify_all();
  }

 private:
  struct Slot {
    explicit Slot(std::size_t size) : buffer(size), data(buffer.Room(size)) {}
    ReadBuffer buffer;
    char* data;
    std::uint64_t block = UINT64_MAX;
    std::size_t got = 0;
    std::size_t stop = 0;  // where the line stops in the block, or got
    int error = 0;
    bool ready = false;
  };

  // A thread put to sleep takes longer to wake (tens of microseconds on a
  // virtual machine) than a block takes to fill: the writer looks again a
  // while before it sleeps.
  template <class Ready>
  void Await(std::unique_lock<std::mutex>& lock, Ready ready) {
    for (int i = 0; i < kLooks && !ready(); ++i) {
      lock.unlock();
      std::this_thread::yield();
      lock.lock();
    }
    filled_.wait(lock, ready);
  }

  static constexpr int kLooks = 200;

  std::uint64_t At(std::uint64_t block) const { return from_ + block * block_; }
  bool Done(std::uint64_t block) const { return stop_ || At(block) >= to_; }
  // Slots that no block claimed is in.
  std::size_t Free() const {
    return static_cast<std::size_t>(handed_ + slots_.size() - claimed_);
  }
  // What a block holds when the data runs on: all of it, or the rest up to
  // to_.
  std::size_t Want(std::uint64_t block) const {
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(block_, to_ - At(block)));
  }

  void Fill(ByteSource& source, std::uint64_t block) {
    Slot& s = slots_[block % slots_.size()];
    const std::uint64_t at = At(block);
    const std::size_t want = Want(block);
    std::size_t got = 0;
    int error = 0;
    // A read may bring less than asked; only an empty one is the end.
    while (got < want) {
      std::size_t n = 0;
      error = source.ReadAt(at + got, s.data + got, want - got, &n);
      if (error != 0 || n == 0) break;
      got += n;
    }
    const std::size_t stop = error != 0 ? 0 : FindLineStop(s.data, got, rules_);
    bool awaited = false;
    {
      std::lock_guard lock(mutex_);
      s.block = block;
      s.got = got;
      s.stop = stop;
      s.error = error;
      s.ready = true;
      // Only the writer waits for a block, and only for the next it hands on.
      awaited = block == handed_;
    }
    if (awaited) filled_.notify_one();
  }

  const std::uint64_t from_;
  const std::uint64_t to_;
  const std::size_t block_;
  const LineEnds rules_;
  std::vector<Slot> slots_;
  const std::size_t readers_;
  std::mutex mutex_;
  std::condition_variable room_;    // the readers wait for a free slot
  std::condition_variable filled_;  // the writer waits for its block
  std::uint64_t claimed_ = 0;       // blocks a thread has taken to fill
  std::uint64_t handed_ = 0;        // blocks the writer has handed on
  bool stop_ = false;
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
    std::size_t want = offset_ - start_ < kShortReadsUpTo && kShortRead < cap_
                           ? kShortRead
                           : cap_;
    // Whole units, at least one.
    want = std::max(want - want % UnitSize(rules_), UnitSize(rules_));
    const auto ask = static_cast<std::size_t>(
        std::min<std::uint64_t>(want, limit_ - offset_));
    std::size_t got = 0;
    if (ask > 0) {
      buf_ = buffer_.Room(ask);
      if (const int err = source_.ReadAt(offset_, buf_, ask, &got)) return err;
      if (const int err = WholeUnits(ask, &got)) return err;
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
    tally->Take(p, r.data, r.ends, rules_);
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

int BlockReader::WholeUnits(std::size_t ask, std::size_t* got) {
  const std::size_t unit = UnitSize(rules_);
  // A block ends on a whole unit, so that the scans never see half of one;
  // only the data's end may leave a byte over.
  while (*got % unit != 0 && *got < ask) {
    std::size_t more = 0;
    if (const int err =
            source_.ReadAt(offset_ + *got, buf_ + *got, ask - *got, &more)) {
      return err;
    }
    if (more == 0) break;
    *got += more;
  }
  return 0;
}

int BlockReader::SkipLf() {
  if (const int err = Fill()) return err;
  if (UnitIn(buf_ + pos_, end_ - pos_, rules_) == kLf) {
    pos_ += UnitSize(rules_);
  }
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
      const bool cr = UnitAt(buf_ + pos_, rules_) == kCr;
      pos_ += UnitSize(rules_);
      // The LF that belongs to a CR may sit in the next block.
      if (cr) {
        if (const int err = SkipLf()) return err;
      }
      break;
    }
    to_skip -= r.ends;
    after_cr_ = EndsInCr(buf_ + pos_, end_ - pos_, rules_);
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
  if (UnitIn(buf_ + pos_, end_ - pos_, rules_) == kEndOfData) {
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
  ran_out_at_ = UINT64_MAX;
  if (const int err = SkipTo(index, reached)) return err;
  if (!*reached) return 0;
  bool first_block = true;
  bool ended_by_cr = false;
  for (;;) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) {
      ran_out_at_ = offset_;
      break;
    }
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
      const unsigned stop_unit = UnitAt(buf_ + pos_, rules_);
      if (stop_unit == kEndOfData) {
        done_ = true;
        end_ = pos_;
      } else {
        ended_by_cr = stop_unit == kCr;  // else a bare LF, all of its end
        pos_ += UnitSize(rules_);
      }
      break;
    }
  }
  return ended_by_cr ? SkipLf() : 0;
}

int BlockReader::StreamAhead(const PieceSink& take, const ReadAhead& ahead,
                             bool* stopped) {
  AheadRing ring(offset_, ahead, rules_);
  int error = 0;
  platform::RunConcurrently(
      std::size_t{ahead.helpers} + 1,
      [&](std::size_t i) {
        if (i == 0) {
          struct Release {
            AheadRing& ring;
            ~Release() { ring.Stop(); }
          } release{ring};
          error = ring.Stream(source_, take, stopped, &ran_out_at_);
          return;
        }
        const std::unique_ptr<ByteSource> own = source_.ForAnotherThread();
        ring.Read(own ? *own : source_);
      },
      ahead.threads != nullptr ? *ahead.threads : platform::SystemThreads());
  pos_ = end_ = 0;
  if (*stopped || error != 0) {
    done_ = true;
  } else {
    offset_ = ahead.to;
  }
  return error;
}

int BlockReader::StreamLine(std::uint64_t index, const PieceSink& take,
                            bool* reached, const ReadAhead& ahead) {
  ran_out_at_ = UINT64_MAX;
  if (const int err = SkipTo(index, reached)) return err;
  if (!*reached) return 0;
  for (;;) {
    if (pos_ == end_ && !done_ && ahead.helpers > 0 && ahead.to > offset_ &&
        ahead.to - offset_ > ahead.from_left) {
      bool stopped = false;
      if (const int err = StreamAhead(take, ahead, &stopped)) return err;
      if (stopped) return 0;
    }
    if (const int err = Fill()) return err;
    if (pos_ == end_) {
      ran_out_at_ = offset_;
      return 0;
    }
    const std::size_t stop = FindLineStop(buf_ + pos_, end_ - pos_, rules_);
    const std::string_view piece(buf_ + pos_, stop);
    pos_ += stop;
    if (!piece.empty() && !take(piece)) return 0;
    if (pos_ < end_) {
      const unsigned stop_unit = UnitAt(buf_ + pos_, rules_);
      if (stop_unit == kEndOfData) {
        done_ = true;
        end_ = pos_;
        return 0;
      }
      pos_ += UnitSize(rules_);
      // A bare LF is all of its line end; the LF of a CR LF may sit in the
      // next block.
      return stop_unit == kCr ? SkipLf() : 0;
    }
  }
}

}  // namespace sayings
