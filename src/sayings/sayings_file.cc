#include "sayings/sayings_file.h"

#include <utility>

#include "platform/platform.h"

namespace sayings {
namespace {

class OsFile : public ByteSource {
 public:
  explicit OsFile(platform::File file) : file_(std::move(file)) {}
  int Read(char* buf, std::size_t cap, std::size_t* got) override {
    return file_.Read(buf, cap, got);
  }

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

SayingsFile::SayingsFile(FileSystem& fs, std::string path)
    : fs_(fs), path_(std::move(path)) {}

int SayingsFile::Open() { return fs_.Open(path_, &file_); }

ReadFailure SayingsFile::PickAndRead(Random& random, std::string* saying) {
  using Kind = ReadFailure::Kind;
  ReadBuffer buffer(BlockReader::kBlockSize);
  {
    BlockReader counter(*file_, buffer);
    if (const int err = counter.CountLines(&saying_count_)) {
      return {Kind::kRead, err};
    }
  }
  pick_index_ = Draw(random, saying_count_) + 1;

  file_.reset();
  if (const int err = fs_.Open(path_, &file_)) return {Kind::kReopen, err};
  BlockReader reader(*file_, buffer);
  bool reached = true;
  if (const int err = reader.ReadLine(pick_index_ - 1, saying, &reached)) {
    return {Kind::kRead, err};
  }
  // The file lost lines between the two reads: the drawn one is gone. An
  // empty file has no line to lose; its one saying is the empty one.
  if (!reached && saying_count_ > 0) return {Kind::kChanged, 0};
  return {};
}

}  // namespace sayings
