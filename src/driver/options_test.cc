/*
 * Checks the argument scan and its number conversion with tables of inputs and expected results.
 * The scan's good and bad arguments have a table each: a rejected timeout ends the scan early and
 * is judged by ok() and bad_timeout, not by the mode.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

namespace driver {
namespace {

// One command line with the RunMode and TimeoutMs it must give; the scan must succeed.
struct Case {
  std::vector<std::string> args;
  std::string run_mode;
  int timeout_ms;
};

// Order matters in several rows: "-to:5 -?" resets the mode to "hlp" but keeps 5000 ms, while "-?
// -to:5" appends and gives "hlptmt".
const Case kCases[] = {
    {{}, "", 0},
    {{"-?"}, "hlp", 0},
    {{"foo"}, "hlp", 0},
    {{"-MB"}, "hlp", 0},
    {{"-h"}, "hlp", 0},
    {{"/h"}, "hlp", 0},
    {{"-mb"}, "mbx", 0},
    {{"-to:5"}, "hlptmt", 5000},
    {{"-?", "-to:5"}, "hlptmt", 5000},
    {{"-to:5", "-?"}, "hlp", 5000},
    {{"-to:"}, "hlp", 0},
    {{"-mb", "-to:"}, "hlp", 0},
    {{"-mb", "-to:5"}, "mbxtmt", 5000},
    {{"-to:5", "-mb"}, "mbx", 5000},
    {{"-to:5", "-to:7"}, "hlptmttmt", 7000},
    {{"-mb?"}, "mbx", 0},
    {{"-to:0"}, "hlptmt", 0},
    {{"-to:61"}, "hlptmt", 61000},
    {{"-to:65"}, "hlptmt", 65000},
    {{"-to:$F"}, "hlptmt", 15000},
    {{"-to:$a"}, "hlptmt", 10000},
    {{"-mb", "C:/home"}, "hlp", 0},
    // Only the fifth and sixth characters count.
    {{"-to:120"}, "hlptmt", 12000},
    {{"-to: 5"}, "hlptmt", 5000},
    {{"-to:+5"}, "hlptmt", 5000},
    {{"-to:-0"}, "hlptmt", 0},
    {{"-to:09"}, "hlptmt", 9000},
    {{"x-mb"}, "mbx", 0},
    {{"-to:30-mb"}, "mbxtmt", 30000},
};

TEST(ScanOptions, SetsRunModeAndTimeout) {
  for (const Case& c : kCases) {
    const ScanResult r = ScanOptions(c.args);
    // The arguments in brackets, such as [-mb][-to:5], tell which row failed.
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_TRUE(r.ok()) << shown;
    EXPECT_EQ(r.options.RunMode, c.run_mode) << shown;
    EXPECT_EQ(r.options.TimeoutMs, c.timeout_ms) << shown;
  }
}

TEST(ScanOptions, RejectsTimeoutsThatAreNoWholeSecondsFrom0To65) {
  // "x-to:5" is bad because the value is cut at a fixed place: characters five and six are ":5",
  // which is no number.
  const std::vector<std::string> kBad[] = {
      {"-to:x"},
      {"-to:5x"},
      {"x-to:5"},
      {"-to:-1"},
      {"-to:66"},
      {"-to:99"},
      {"-to:$"},
      {"-to: "},
      {"-to:  "},
      {"-to:-"},
      {"-to:5 "},
      {"-to:$G"},
      {"-to:-9"},
      // The scan stops at the bad one, whatever follows.
      {"-mb", "-to:70", "-?"},
  };
  for (const auto& args : kBad) {
    const ScanResult r = ScanOptions(args);
    EXPECT_FALSE(r.ok()) << args[0];
  }
  // The whole argument is kept, not just its value.
  EXPECT_EQ(ScanOptions({"-mb", "-to:70", "-?"}).bad_timeout, "-to:70");
}

TEST(ParseInteger, FollowsTheRuntimeNotation) {
  struct {
    const char* text;
    bool ok;
    int value;
  } const kCases[] = {
      {"0", true, 0},    {"42", true, 42}, {"  7", true, 7},
      {"+3", true, 3},   {"-3", true, -3}, {"$ff", true, 255},
      {"$1A", true, 26}, {"", false, 0},   {" ", false, 0},
      {"+", false, 0},   {"1 ", false, 0}, {"0x1", false, 0},
      {"$", false, 0},   {"1a", false, 0}, {"$-1", false, 0},
  };
  for (const auto& c : kCases) {
    // A start value no row expects, so a conversion that reports success without storing a result
    // is caught.
    int v = -12345;
    EXPECT_EQ(ParseInteger(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

}  // namespace
}  // namespace driver
