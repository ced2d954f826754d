#include "sayings/sayings_file.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "sayings/fake_source.h"

namespace sayings {
namespace {

// Hands out one prepared result per open, in order.
class ScriptedFiles : public FileSystem {
 public:
  struct Opening {
    int error = 0;
    std::string data = {};
    std::size_t fail_at = SIZE_MAX;
    int read_error = 0;
  };
  explicit ScriptedFiles(std::vector<Opening> script)
      : script_(std::move(script)) {}

  int Open(const std::string& path,
           std::unique_ptr<ByteSource>* file) override {
    paths.push_back(path);
    const Opening& o = script_.at(paths.size() - 1);
    if (o.error != 0) return o.error;
    *file = std::make_unique<StringSource>(o.data, SIZE_MAX, o.fail_at,
                                           o.read_error);
    return 0;
  }
  std::vector<std::string> paths;

 private:
  std::vector<Opening> script_;
};

TEST(SayingsFile, PicksEveryLineAndOpensTheSamePathTwice) {
  const std::string data = "one\r\ntwo|2\r\nthree";
  std::set<std::string> seen;
  for (std::uint64_t seed = 0; seed < 60; ++seed) {
    ScriptedFiles fs({{0, data}, {0, data}});
    SayingsFile file(fs, "/x/s.asc");
    ASSERT_EQ(file.Open(), 0);
    Random random(seed);
    std::string saying;
    ASSERT_FALSE(file.PickAndRead(random, &saying));
    EXPECT_EQ(file.SayingCount(), 3u);
    EXPECT_GE(file.PickIndex(), 1u);
    EXPECT_LE(file.PickIndex(), 3u);
    seen.insert(saying);
    EXPECT_EQ(fs.paths, (std::vector<std::string>{"/x/s.asc", "/x/s.asc"}));
  }
  EXPECT_EQ(seen, (std::set<std::string>{"one", "two|2", "three"}));
}

TEST(SayingsFile, EmptyFileGivesAnEmptySaying) {
  ScriptedFiles fs({{0, ""}, {0, ""}});
  SayingsFile file(fs, "s.asc");
  ASSERT_EQ(file.Open(), 0);
  Random random(3);
  std::string saying = "junk";
  EXPECT_FALSE(file.PickAndRead(random, &saying));
  EXPECT_EQ(file.PickIndex(), 1u);
  EXPECT_EQ(saying, "");
}

TEST(SayingsFile, ReportsWhatWentWrongAfterTheFirstOpen) {
  using Kind = ReadFailure::Kind;
  const std::string many(5000, '\r');  // 5000 empty lines
  struct {
    const char* label;
    std::vector<ScriptedFiles::Opening> script;
    Kind kind;
    int code;
  } const kCases[] = {
      {"gone at the reopen", {{0, many}, {2}}, Kind::kReopen, 2},
      {"locked at the reopen", {{0, many}, {32}}, Kind::kReopen, 32},
      {"count fails", {{0, many, 10, 5}}, Kind::kRead, 5},
      {"read fails", {{0, many}, {0, many, 0, 5}}, Kind::kRead, 5},
      {"shorter at the reopen", {{0, many}, {0, "\r\n"}}, Kind::kChanged, 0},
      {"emptied at the reopen", {{0, many}, {0, ""}}, Kind::kChanged, 0},
  };
  for (const auto& c : kCases) {
    ScriptedFiles fs(c.script);
    SayingsFile file(fs, "s.asc");
    ASSERT_EQ(file.Open(), 0) << c.label;
    Random random(42);  // draws a line beyond the second one
    std::string saying;
    const ReadFailure f = file.PickAndRead(random, &saying);
    if (c.script.size() > 1) {
      ASSERT_GT(file.PickIndex(), 2u) << c.label;
    }
    EXPECT_EQ(f.kind, c.kind) << c.label;
    EXPECT_EQ(f.code, c.code) << c.label;
  }
}

// Where the new file ends right where the drawn line would begin, the read
// finds no line at all: that is a lost line too, not an empty saying.
TEST(SayingsFile, DrawnLineAtTheEndOfTheShortenedFileIsGone) {
  struct {
    const char* label;
    std::string before;
    std::string after;
    std::uint64_t pick;
    bool changed;
    std::string saying;
  } const kCases[] = {
      {"emptied, one line", "A", "", 1, true, ""},
      {"only a Ctrl-Z left", "A\r\n",
       "\x1a"
       "A",
       1, true, ""},
      {"second line gone, its start left", "A\r\nB", "A\r\n", 2, true, ""},
      {"second line now empty", "A\r\nB", "A\r\n\r\n", 2, false, ""},
      {"line replaced", "A", "B\r\n", 1, false, "B"},
  };
  for (const auto& c : kCases) {
    // Each case draws the last line of `before`; find a seed that does.
    std::uint64_t seed = 0;
    for (;; ++seed) {
      Random probe(seed);
      if (Draw(probe, c.pick) == c.pick - 1) break;
    }
    ScriptedFiles fs({{0, c.before}, {0, c.after}});
    SayingsFile file(fs, "s.asc");
    ASSERT_EQ(file.Open(), 0) << c.label;
    Random random(seed);
    std::string saying = "junk";
    const ReadFailure f = file.PickAndRead(random, &saying);
    ASSERT_EQ(file.PickIndex(), c.pick) << c.label;
    EXPECT_EQ(f.kind, c.changed ? ReadFailure::Kind::kChanged
                                : ReadFailure::Kind::kNone)
        << c.label;
    if (!c.changed) {
      EXPECT_EQ(saying, c.saying) << c.label;
    }
  }
}

TEST(SayingsFile, FirstOpenReturnsTheOsCode) {
  ScriptedFiles fs(std::vector<ScriptedFiles::Opening>{{3}});
  SayingsFile file(fs, "s.asc");
  EXPECT_EQ(file.Open(), 3);
}

}  // namespace
}  // namespace sayings
