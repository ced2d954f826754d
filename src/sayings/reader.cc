#include "sayings/reader.h"

#include "sayings/scan.h"

namespace sayings {

BlockReader::BlockReader(ByteSource& source, std::size_t block)
    : source_(source), buf_(new char[block]), cap_(block) {}

int BlockReader::Fill() {
  while (pos_ == end_ && !done_) {
    std::size_t got = 0;
    if (const int err = source_.Read(buf_.get(), cap_, &got)) return err;
    pos_ = 0;
    end_ = got;
    if (got == 0) done_ = true;
  }
  return 0;
}

int BlockReader::CountLines(std::uint64_t* count) {
  // Lines are the CRs plus a last line without an end, if bytes follow the
  // last line end. Only the data's last two bytes decide that.
  std::uint64_t crs = 0;
  int last = -1;
  int before_last = -1;
  while (!AtEndOfData()) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) break;
    const CountResult r = CountCrs(buf_.get() + pos_, end_ - pos_);
    crs += r.crs;
    if (r.data >= 2) {
      before_last = static_cast<unsigned char>(buf_[pos_ + r.data - 2]);
      last = static_cast<unsigned char>(buf_[pos_ + r.data - 1]);
    } else if (r.data == 1) {
      before_last = last;
      last = static_cast<unsigned char>(buf_[pos_]);
    }
    if (r.data < end_ - pos_) {
      pos_ += r.data;
      done_ = true;
      end_ = pos_;
      break;
    }
    pos_ = end_;
  }
  const bool open_last_line =
      last != -1 && last != kCr && !(last == kLf && before_last == kCr);
  *count = crs + (open_last_line ? 1 : 0);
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
    const FindResult r = FindNthCr(buf_.get() + pos_, end_ - pos_, to_skip);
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
  for (;;) {
    if (const int err = Fill()) return err;
    if (pos_ == end_) return 0;
    const std::size_t stop = FindLineStop(buf_.get() + pos_, end_ - pos_);
    line->append(buf_.get() + pos_, stop);
    pos_ += stop;
    if (pos_ < end_) {
      if (buf_[pos_] == kEndOfData) {
        done_ = true;
        end_ = pos_;
        return 0;
      }
      ++pos_;  // the CR
      return SkipLf();
    }
  }
}

}  // namespace sayings
