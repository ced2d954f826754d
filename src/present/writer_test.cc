/*
 * Drives the buffered writer into a sink that keeps each write as a string of its own, so the
 * tests see both the bytes and how they were cut into writes. The sink's console flag, read once
 * when the writer is built, decides whether text goes out at once or waits for a full buffer or a
 * Flush. The failure tests make the sink refuse writes and then read the error the writer kept.
 */
#include "present/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace present {

/// Records every write it is given, and can fail from a given write on.
class RecordingSink : public Sink {
 public:
  explicit RecordingSink(bool console, int fail_from = -1, int error = 28)
      : console_(console), fail_from_(fail_from), error_(error) {}
  int Write(const char* data, std::size_t n) override {
    // A refused write is not recorded, so the count stays at fail_from_ and later writes fail too;
    // -1 turns failing off.
    if (fail_from_ >= 0 && static_cast<int>(writes.size()) >= fail_from_) {
      return error_;
    }
    writes.emplace_back(data, n);
    return 0;
  }
  bool IsConsole() const override { return console_; }

  std::string All() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }
  std::vector<std::string> writes;

 private:
  bool console_;
  int fail_from_;
  int error_;
};

namespace {

TEST(ConsoleWriter, OnAConsoleEveryWriteGoesOutAtOnce) {
  RecordingSink sink(true);
  ConsoleWriter out(sink);
  out.Text("A");
  out.EndLine();
  out.Int(-42);
  out.Char('|');
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"A", "\r\n", "-42", "|"}));
}

TEST(ConsoleWriter, RedirectedOutputGoesOutInWholeBlocks) {
  RecordingSink sink(false);
  ConsoleWriter out(sink);
  out.Text("short");
  out.EndLine();
  EXPECT_TRUE(sink.writes.empty());
  out.Text(std::string(200, 'x'));
  // 7 + 200 bytes: 121 of the x's fill the buffer and 128 go out, leaving 79 behind.
  ASSERT_EQ(sink.All().size(), 128u);
  out.Text(std::string(1000, 'y'));
  // Everything passed on so far is a whole number of blocks.
  EXPECT_EQ(sink.All().size() % ConsoleWriter::kBufferSize, 0u);
  EXPECT_EQ(out.Flush(), 0);
  EXPECT_EQ(sink.All(),
            "short\r\n" + std::string(200, 'x') + std::string(1000, 'y'));
}

TEST(ConsoleWriter, LargeTextTakesFewWrites) {
  RecordingSink sink(false);
  ConsoleWriter out(sink);
  out.Text(std::string(1 << 20, 'z'));
  out.Flush();
  // 1 << 20 is a multiple of 128 and the buffer is empty, so the text bypasses it.
  EXPECT_LE(sink.writes.size(), 2u);
  EXPECT_EQ(sink.All().size(), 1u << 20);
}

TEST(ConsoleWriter, WritesIntegersInDecimal) {
  const std::pair<std::int64_t, const char*> kCases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {2147483648, "2147483648"},
      {INT64_MIN, "-9223372036854775808"}};
  for (const auto& [value, text] : kCases) {
    RecordingSink sink(false);
    ConsoleWriter out(sink);
    out.Int(value);
    out.Flush();
    EXPECT_EQ(sink.All(), text);
  }
}

TEST(ConsoleWriter, KeepsTheFirstFailureAndStopsWriting) {
  RecordingSink sink(true, 1, 28);
  ConsoleWriter out(sink);
  out.Text("ok");
  // The sink refuses this one; the next text never reaches it.
  out.Text("lost");
  out.Text("also lost");
  EXPECT_EQ(out.error(), 28);
  EXPECT_EQ(out.Flush(), 28);
  EXPECT_EQ(sink.All(), "ok");
}

TEST(ConsoleWriter, AFailedFinalFlushIsReported) {
  RecordingSink sink(false, 0, 32);
  ConsoleWriter out(sink);
  out.Text("short");
  // Five bytes still sit in the buffer, so the sink has not been asked yet.
  EXPECT_EQ(out.error(), 0);
  EXPECT_EQ(out.Flush(), 32);
}

}  // namespace
}  // namespace present
