// The sayings file's line rules: a CR ends a line and takes an LF right after
// it along; any other byte, a bare LF or NUL included, belongs to the line; a
// Ctrl-Z ends the data; the last line needs no end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace sayings {

/// Where the reader gets its bytes from: a file, or a fake in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to cap bytes; *got is 0 at the end. Returns 0 or an OS code.
  virtual int Read(char* buf, std::size_t cap, std::size_t* got) = 0;
};

/// Reads a source front to back in large blocks.
class BlockReader {
 public:
  static constexpr std::size_t kBlockSize = 128 * 1024;

  explicit BlockReader(ByteSource& source, std::size_t block = kBlockSize);

  /// Counts the lines up to the end of the data. Returns 0 or the source's
  /// error code.
  int CountLines(std::uint64_t* count);

  /// Skips `index` lines from the current position and reads the next one
  /// into *line, without its line end, which is consumed as well; calls in a
  /// row thus walk the lines. Sets *reached to false, with *line empty, when
  /// that line does not exist (the data ends before it). Returns 0 or the
  /// source's error code.
  int ReadLine(std::uint64_t index, std::string* line, bool* reached);

 private:
  // Makes sure pos_ < end_ unless the source is exhausted; returns an error.
  int Fill();
  bool AtEndOfData() const { return pos_ == end_ && done_; }
  // Consumes an LF at the current position, the rest of a CR LF.
  int SkipLf();

  ByteSource& source_;
  std::unique_ptr<char[]> buf_;
  std::size_t cap_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool done_ = false;  // the source is exhausted or a Ctrl-Z was seen
};

}  // namespace sayings
