#include "sayings/sayings_file.h"

#include <algorithm>
#include <utility>

#include "platform/platform.h"
#include "sayings/parallel_count.h"

namespace sayings {
namespace {

// Each thread's block. Smaller than the one reader's: with many threads the
// blocks add up, and the count is no slower for it.
constexpr std::size_t kStretchBlock = 64 * 1024;

class OsFile : public ByteSource {
 public:
  explicit OsFile(platform::File file) : file_(std::move(file)) {}
  int ReadAt(std::uint64_t offset, char* buf, std::size_t cap,
             std::size_t* got) override {
    return file_.ReadAt(offset, buf, cap, got);
  }
  int Info(platform::FileInfo* info) override { return file_.Info(info); }

 private:
  platform::File file_;
};

class OsFiles : public FileSystem {
 public:
  int Open(const std::string& path,
           std::unique_ptr<ByteSource>* file) override {
    platform::File f;
    if (const int err = f.Open(path)) return err;
    *file = std::make_unique<OsFile>(std::move(f));
    return 0;
  }
};

}  // namespace

FileSystem& OsFileSystem() {
  static OsFiles fs;
  return fs;
}

SayingsFile::SayingsFile(FileSystem& fs, std::string path, CountPlan plan)
    : fs_(fs), path_(std::move(path)), plan_(plan) {}

int SayingsFile::Open() { return fs_.Open(path_, &file_); }

int SayingsFile::Count(std::uint64_t size, ReadBuffer& buffer,
                       Checkpoints* checkpoints) {
  std::uint64_t parts = 1;
  if (size >= plan_.parallel_from) {
    const unsigned threads = plan_.threads != 0
                                 ? plan_.threads
                                 : std::min(platform::UsableCpus(), 32u);
    parts = std::min<std::uint64_t>(threads, size / plan_.min_stretch);
  }
  if (parts <= 1) {
    BlockReader counter(*file_, buffer);
    return counter.CountLines(&saying_count_, checkpoints);
  }
  Tally tally;
  const int err = CountInParallel(
      *file_, SplitEvenly(size, static_cast<std::size_t>(parts)), kStretchBlock,
      &tally, checkpoints);
  saying_count_ = tally.Lines();
  return err;
}

ReadFailure SayingsFile::PickAndRead(Random& random, std::string* saying) {
  using Kind = ReadFailure::Kind;
  platform::FileInfo counted;
  const bool known = file_->Info(&counted) == 0;
  ReadBuffer buffer(BlockReader::kBlockSize);
  Checkpoints checkpoints;
  if (const int err = Count(known ? counted.size : 0, buffer, &checkpoints)) {
    return {Kind::kRead, err};
  }
  pick_index_ = Draw(random, saying_count_) + 1;

  file_.reset();
  if (const int err = fs_.Open(path_, &file_)) return {Kind::kReopen, err};
  // A checkpoint holds in the file as it was counted: in one replaced or
  // rewritten since, it may point into the middle of a line.
  platform::FileInfo reopened;
  const bool same = known && file_->Info(&reopened) == 0 && reopened == counted;
  const Checkpoint from =
      same ? checkpoints.Before(pick_index_ - 1) : Checkpoint{};
  BlockReader reader(*file_, buffer, from.offset);
  bool reached = true;
  if (const int err =
          reader.ReadLine(pick_index_ - 1 - from.crs, saying, &reached)) {
    return {Kind::kRead, err};
  }
  // The file lost lines between the two reads: the drawn one is gone. An
  // empty file has no line to lose; its one saying is the empty one.
  if (!reached && saying_count_ > 0) return {Kind::kChanged, 0};
  return {};
}

}  // namespace sayings
