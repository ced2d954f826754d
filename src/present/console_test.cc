#include "present/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace present {

/// Records every write it is given, and can fail from a given write on.
class RecordingSink : public Sink {
 public:
  explicit RecordingSink(bool console, int fail_from = -1, int error = 28)
      : console_(console), fail_from_(fail_from), error_(error) {}
  int Write(const char* data, std::size_t n) override {
    if (fail_from_ >= 0 && static_cast<int>(writes.size()) >= fail_from_) {
      return error_;
    }
    writes.emplace_back(data, n);
    return 0;
  }
  int WriteUtf8(const char* data, std::size_t n) override {
    utf8.emplace_back(data, n);
    return Write(data, n);
  }
  bool IsConsole() const override { return console_; }

  std::string All() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }
  std::vector<std::string> writes;
  std::vector<std::string> utf8;  // what came through WriteUtf8

 private:
  bool console_;
  int fail_from_;
  int error_;
};

namespace {

TEST(LineWriter, OnAConsoleEveryWriteGoesOutAtOnce) {
  RecordingSink sink(true);
  LineWriter out(sink, "\r\n");
  out.Text("A");
  out.EndLine();
  out.Int(-42);
  out.Char('|');
  EXPECT_EQ(sink.writes, (std::vector<std::string>{"A", "\r\n", "-42", "|"}));
}

// Redirected output is gathered: short lines cost no write of their own,
// and every write but the last is a whole number of blocks, wherever the
// texts fall against them.
TEST(LineWriter, RedirectedOutputGoesOutInWholeBlocks) {
  RecordingSink sink(false);
  LineWriter out(sink, "\r\n");
  out.Text("short");
  out.EndLine();
  EXPECT_TRUE(sink.writes.empty());
  std::string want = "short\r\n";
  for (int i = 0; want.size() < 3 * LineWriter::kGatherSize + 1000; ++i) {
    out.Int(i);
    out.EndLine();
    want += std::to_string(i) + "\r\n";
  }
  for (const std::size_t n : {std::size_t{200}, LineWriter::kGatherSize + 77,
                              3 * LineWriter::kGatherSize}) {
    out.Text(std::string(n, 'y'));
    want += std::string(n, 'y');
  }
  EXPECT_EQ(out.Flush(), 0);
  EXPECT_EQ(sink.All(), want);
  for (std::size_t w = 0; w + 1 < sink.writes.size(); ++w) {
    EXPECT_EQ(sink.writes[w].size() % LineWriter::kBlockSize, 0u) << w;
  }
  EXPECT_LE(sink.writes.size(), want.size() / (32 << 10));
}

// Before a wait the reader gets the whole blocks that are there, as from a
// buffer of one block; the rest comes at the end.
TEST(LineWriter, PassesTheWholeBlocksOnBeforeAWait) {
  for (const std::size_t n : {0, 100, 128, 300, 70000}) {
    RecordingSink sink(false);
    LineWriter out(sink, "\r\n");
    out.Text(std::string(n, 'w'));
    EXPECT_EQ(out.PassWholeBlocks(), 0);
    EXPECT_EQ(sink.All().size(), n - n % LineWriter::kBlockSize) << n;
    out.Text("!");
    EXPECT_EQ(out.Flush(), 0);
    EXPECT_EQ(sink.All(), std::string(n, 'w') + "!") << n;
  }
}

TEST(LineWriter, LargeTextTakesFewWrites) {
  RecordingSink sink(false);
  LineWriter out(sink, "\r\n");
  out.Text(std::string(1 << 20, 'z'));
  out.Flush();
  EXPECT_LE(sink.writes.size(), 2u);
  EXPECT_EQ(sink.All().size(), 1u << 20);
}

TEST(LineWriter, WritesIntegersInDecimal) {
  const std::pair<std::int64_t, const char*> kCases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {2147483648, "2147483648"},
      {INT64_MIN, "-9223372036854775808"}};
  for (const auto& [value, text] : kCases) {
    RecordingSink sink(false);
    LineWriter out(sink, "\r\n");
    out.Int(value);
    out.Flush();
    EXPECT_EQ(sink.All(), text);
  }
}

TEST(LineWriter, KeepsTheFirstFailureAndStopsWriting) {
  RecordingSink sink(true, 1, 28);
  LineWriter out(sink, "\r\n");
  out.Text("ok");
  out.Text("lost");
  out.Text("also lost");
  EXPECT_EQ(out.error(), 28);
  EXPECT_EQ(out.Flush(), 28);
  EXPECT_EQ(sink.All(), "ok");
}

TEST(LineWriter, AFailedFinalFlushIsReported) {
  RecordingSink sink(false, 0, 32);
  LineWriter out(sink, "\r\n");
  out.Text("short");
  EXPECT_EQ(out.error(), 0);
  EXPECT_EQ(out.Flush(), 32);
}

}  // namespace
}  // namespace present

namespace present {

namespace {

class StringSink : public Sink {
 public:
  int Write(const char* data, std::size_t n) override {
    out.append(data, n);
    ++writes;
    return 0;
  }
  bool IsConsole() const override { return true; }
  std::string out;
  int writes = 0;
};

TEST(PresentOnConsole, TurnsBarsIntoLineEnds) {
  const std::pair<std::string, std::string> kCases[] = {
      {"A|B", "A\r\nB\r\n"},
      {"|A", "\r\nA\r\n"},
      {"A|", "A\r\n\r\n"},
      {"A||B", "A\r\n\r\nB\r\n"},
      {"", "\r\n"},
      {"plain", "plain\r\n"},
      {"\x84\xe4\xff|\x81", "\x84\xe4\xff\r\n\x81\r\n"},
  };
  // Windows ends lines in CR LF, Linux in LF.
  for (const std::string_view end : {"\r\n", "\n"}) {
    for (const auto& [saying, crlf] : kCases) {
      std::string expected;
      for (const char c : crlf) {
        if (c == '\n') expected += end;
        if (c != '\r' && c != '\n') expected += c;
      }
      StringSink sink;
      LineWriter out(sink, end);
      std::string s = saying;
      PresentOnConsole(s, out);
      EXPECT_EQ(sink.out, expected) << saying << " " << end.size();
    }
  }
}

TEST(PresentOnConsole, TextBeforeABarReachesTheConsoleBeforeItsLineEnd) {
  StringSink sink;
  LineWriter out(sink, "\r\n");
  std::string s = "A|B";
  PresentOnConsole(s, out);
  EXPECT_EQ(sink.writes, 4);  // A, CR LF, B, CR LF
}

}  // namespace
}  // namespace present

namespace present {
namespace {

// Advances by `step` on every reading and, when asked to sleep, by the
// part of the sleep given by `sleep_share` (0: a sleep that ends at once,
// 1: a full one, 0.5 one that wakes half way). Counts readings and sleeps,
// and can set the wake event on the nth sleep, as a box thread would.
class SteppingTicks : public TickSource {
 public:
  SteppingTicks(std::uint32_t start, std::uint32_t step, double sleep_share = 0)
      : now_(start), step_(step), sleep_share_(sleep_share) {}
  std::uint32_t Now() override {
    const std::uint32_t t = now_;
    now_ += step_;
    ++reads;
    return t;
  }
  void Sleep(std::uint32_t ms, platform::Event* wake) override {
    ++sleeps;
    longest_sleep = std::max(longest_sleep, ms);
    now_ += static_cast<std::uint32_t>(ms * sleep_share_);
    if (wake != nullptr && sleeps == set_on_sleep) wake->Set();
  }
  std::uint32_t now() const { return now_; }
  int reads = 0;
  int sleeps = 0;
  int set_on_sleep = 0;
  std::uint32_t longest_sleep = 0;

 private:
  std::uint32_t now_;
  std::uint32_t step_;
  double sleep_share_;
};

TEST(WaitTimeout, EndsOnlyOnceMoreThanTheTimeHasPassed) {
  // The start reads 0, the passes read 1, 2, ...: the pass that reads 1000
  // goes on, the one that reads 1001 ends the wait.
  SteppingTicks ticks(0, 1);
  WaitTimeout(1000, ticks);
  EXPECT_EQ(ticks.reads, 1 + 1001);
}

TEST(WaitTimeout, SurvivesTheCountersWrap) {
  for (const std::uint32_t start :
       {0x7fffff00u, 0xffffff00u, 0xfffffffeu, 0xffffffffu}) {
    SteppingTicks ticks(start, 7);
    WaitTimeout(3000, ticks);
    // Elapsed at the end lies in (3000, 3007]: neither early nor hung.
    const std::uint32_t last = ticks.now() - 7;
    const std::uint32_t elapsed = last - start;
    EXPECT_GT(elapsed, 3000u) << start;
    EXPECT_LE(elapsed, 3007u) << start;
  }
}

TEST(WaitTimeout, EndsAtOnceWhenAcknowledged) {
  SteppingTicks ticks(5, 1);
  platform::Event acknowledged;
  acknowledged.Set();
  WaitTimeout(60000, ticks, &acknowledged);
  EXPECT_EQ(ticks.reads, 2);  // start, then one pass
}

TEST(WaitTimeout, SleepsTheRestInsteadOfPolling) {
  struct Case {
    const char* name;
    std::uint32_t start, ms, step;
    double sleep_share;
    int max_sleeps;
  };
  const Case kCases[] = {
      {"full sleeps", 100, 3000, 1, 1.0, 1},
      {"full sleeps across 2^31", 0x7fffff00u, 65535, 1, 1.0, 1},
      {"full sleeps across 2^32", 0xffffff00u, 65535, 1, 1.0, 1},
      {"sleeps that wake half way", 0xfffffff0u, 3000, 1, 0.5, 20},
      {"the shortest wait", 0, 1000, 1, 1.0, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SteppingTicks ticks(c.start, c.step, c.sleep_share);
    WaitTimeout(c.ms, ticks);
    // The last reading, one step before the clock's state.
    const std::uint32_t elapsed = ticks.now() - c.step - c.start;
    // Never early, and never a whole sleep too long: the last one asked
    // for just what was left.
    EXPECT_GT(elapsed, c.ms);
    EXPECT_LE(elapsed, c.ms + 1 + c.step);
    EXPECT_GE(ticks.sleeps, 1);
    EXPECT_LE(ticks.sleeps, c.max_sleeps);
    EXPECT_LE(ticks.longest_sleep, c.ms + 1);
  }
}

TEST(WaitTimeout, EndsOnTheSignalThatWakesItsSleep) {
  // The wait sleeps in short pieces (a sleep that wakes at once and lets
  // 1 ms pass on each reading); the box thread's signal comes with the
  // third sleep and ends the wait long before the time.
  SteppingTicks ticks(0xffffff00u, 1, 0);
  ticks.set_on_sleep = 3;
  platform::Event acknowledged;
  WaitTimeout(60000, ticks, &acknowledged);
  EXPECT_EQ(ticks.sleeps, 3);
  EXPECT_EQ(ticks.reads, 1 + 4);
}

// A UTF-8 saying reaches a console as text, piece by piece between its
// line ends (which a Windows console then gets as UTF-16); redirected, and
// as OEM, it goes out as bytes, as always.
TEST(PresentOnConsole, AUtf8SayingGoesToAConsoleAsText) {
  const std::string saying =
      "Gr\xc3\xbc\xc3\x9f"
      "e|\xe2\x82\xac";
  const std::string shown =
      "Gr\xc3\xbc\xc3\x9f"
      "e\r\n\xe2\x82\xac\r\n";
  struct {
    const char* label;
    bool console;
    Encoding encoding;
    std::vector<std::string> utf8;
  } const kCases[] = {
      {"UTF-8 on a console",
       true,
       Encoding::kUtf8,
       {"Gr\xc3\xbc\xc3\x9f"
        "e",
        "\xe2\x82\xac"}},
      {"UTF-8 redirected", false, Encoding::kUtf8, {}},
      {"OEM on a console", true, Encoding::kOem, {}},
  };
  for (const auto& c : kCases) {
    RecordingSink sink(c.console);
    LineWriter out(sink, "\r\n");
    std::string s = saying;
    PresentOnConsole(s, out, c.encoding);
    EXPECT_EQ(out.Flush(), 0);
    EXPECT_EQ(sink.All(), shown) << c.label;
    EXPECT_EQ(sink.utf8, c.utf8) << c.label;
  }
  // A console that fails the text keeps the failure.
  RecordingSink failing(true, 0, 5);
  LineWriter out(failing, "\r\n");
  std::string s = saying;
  PresentOnConsole(s, out, Encoding::kUtf8);
  EXPECT_EQ(out.error(), 5);
}

// Every way of cutting a saying into pieces gives the bytes the whole saying
// gives, through the same calls where it matters: a console never gets a
// UTF-8 character in two writes, redirected output goes in whole buffers.
TEST(SayingOnConsole, PiecesGiveWhatTheWholeSayingGives) {
  // U+FFFD: what a UTF-16 file's lone surrogate or left-over byte becomes.
  const std::string base =
      "Gr\xc3\xbc\xc3\x9f"
      "e|\xe2\x82\xac|x\xf0\x9f\x98\x80y||\xc3\xa4"
      "ab|\xef\xbf\xbd";
  std::string longer;
  for (int i = 0; i < 12; ++i) longer += base;
  for (const std::string& saying : {base, longer}) {
    for (const bool console : {true, false}) {
      for (const Encoding encoding : {Encoding::kOem, Encoding::kUtf8}) {
        for (const std::string_view end : {"\r\n", "\n"}) {
          RecordingSink whole_sink(console);
          LineWriter whole(whole_sink, end);
          std::string s = saying;
          PresentOnConsole(s, whole, encoding);
          whole.Flush();
          std::string whole_utf8;
          for (const auto& w : whole_sink.utf8) whole_utf8 += w;
          // Pieces of every size, and two pieces cut anywhere.
          std::vector<std::vector<std::size_t>> cuts;
          for (std::size_t k = 1; k <= 9; ++k) {
            std::vector<std::size_t> at;
            for (std::size_t i = k; i < saying.size(); i += k) at.push_back(i);
            cuts.push_back(at);
          }
          for (std::size_t i = 0; i <= saying.size(); ++i) cuts.push_back({i});
          for (const auto& at : cuts) {
            const std::string label =
                (console ? "console " : "redirected ") +
                std::to_string(static_cast<int>(encoding)) + " end " +
                std::to_string(end.size()) + " length " +
                std::to_string(saying.size()) + " first cut " +
                std::to_string(at.empty() ? 0 : at[0]);
            RecordingSink sink(console);
            LineWriter out(sink, end);
            SayingOnConsole shown(out, encoding);
            std::size_t from = 0;
            for (const std::size_t to : at) {
              EXPECT_TRUE(shown.Piece(
                  std::string_view(saying).substr(from, to - from)));
              from = to;
            }
            shown.Piece(std::string_view(saying).substr(from));
            shown.End();
            EXPECT_EQ(out.Flush(), 0);
            EXPECT_EQ(sink.All(), whole_sink.All()) << label;
            std::string utf8;
            for (const auto& w : sink.utf8) {
              utf8 += w;
              EXPECT_TRUE(IsUtf8(w)) << label << " a character cut: " << w;
            }
            EXPECT_EQ(utf8, whole_utf8) << label;
            if (!console) {
              for (std::size_t w = 0; w + 1 < sink.writes.size(); ++w) {
                EXPECT_EQ(sink.writes[w].size() % LineWriter::kBlockSize, 0u)
                    << label;
              }
            }
          }
        }
      }
    }
  }
}

// A long line with a bar every few hundred bytes, in the reader's pieces:
// redirected, its short lines go out together in whole blocks; on a console
// each piece and each line end goes out at once, as it comes.
TEST(SayingOnConsole, ManyBarsCostFewRedirectedWrites) {
  std::string saying;
  std::size_t bars = 0;
  for (int i = 0; saying.size() < (1 << 20); ++i) {
    saying += std::string(300 + i % 400, 'a' + i % 26) + "|";
    ++bars;
  }
  for (const bool console : {false, true}) {
    RecordingSink sink(console);
    LineWriter out(sink, "\n");
    SayingOnConsole shown(out, Encoding::kOem);
    for (std::size_t at = 0; at < saying.size(); at += 256 << 10) {
      shown.Piece(std::string_view(saying).substr(at, 256 << 10));
    }
    shown.End();
    ASSERT_EQ(out.Flush(), 0);
    std::string want = saying;
    std::replace(want.begin(), want.end(), '|', '\n');
    EXPECT_EQ(sink.All(), want + "\n");
    if (console) {
      EXPECT_GE(sink.writes.size(), 2 * bars) << "a line and its end apart";
    } else {
      // 64 KiB a write; each bar used to take three or more.
      EXPECT_LE(sink.writes.size(), saying.size() / (32 << 10)) << bars;
    }
  }
}

// Where the encoding is to be told, a short saying is told whole, as
// before; a longer one by its head, where a character may be cut.
TEST(SayingOnConsole, TellsTheEncodingByTheSayingOrItsHead) {
  const std::string head(kEncodingHeadBytes - 1, 'a');
  struct {
    const char* label;
    std::string saying;
    bool utf8;
  } const kCases[] = {
      {"a short UTF-8 saying",
       "Gr\xc3\xbc\xc3\x9f"
       "e",
       true},
      {"a short OEM saying", "\x84|\x81", false},
      {"a short saying, UTF-8 but for its last byte", "\xc3\xbc\xff", false},
      {"ASCII", "plain|text", false},
      {"a long saying, a character across its head's end",
       "\xc3\xbc" + head.substr(2) + "\xc3\xbc" + std::string(1000, 'b') +
           "\xff",
       true},
      {"a long saying, OEM in its head", "\x84" + head + "\xc3\xbc", false},
      {"a long saying, UTF-8 only past its head", head + "bb\xc3\xbc", false},
  };
  for (const auto& c : kCases) {
    for (const std::size_t piece : {std::size_t{7}, std::size_t{128 << 10}}) {
      RecordingSink sink(true);
      LineWriter out(sink, "\r\n");
      SayingOnConsole shown(out, Encoding::kOem, true);
      for (std::size_t i = 0; i < c.saying.size(); i += piece) {
        shown.Piece(std::string_view(c.saying).substr(i, piece));
      }
      shown.End();
      std::string expected = c.saying + "\r\n";
      for (std::size_t bar; (bar = expected.find('|')) != std::string::npos;) {
        expected.replace(bar, 1, "\r\n");
      }
      EXPECT_EQ(sink.All(), expected) << c.label;
      EXPECT_EQ(!sink.utf8.empty(), c.utf8) << c.label;
    }
  }
}

}  // namespace
}  // namespace present
