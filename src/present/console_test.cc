#include "present/console.h"

#include <gtest/gtest.h>

#include "present/writer.h"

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
  for (const auto& [saying, expected] : kCases) {
    StringSink sink;
    ConsoleWriter out(sink);
    std::string s = saying;
    PresentOnConsole(s, out);
    EXPECT_EQ(sink.out, expected) << saying;
  }
}

TEST(PresentOnConsole, TextBeforeABarReachesTheConsoleBeforeItsLineEnd) {
  StringSink sink;
  ConsoleWriter out(sink);
  std::string s = "A|B";
  PresentOnConsole(s, out);
  EXPECT_EQ(sink.writes, 4);  // A, CR LF, B, CR LF
}

}  // namespace
}  // namespace present
