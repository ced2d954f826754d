#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND; ENOENT for both.
constexpr int kNoSuchFile = 2;
constexpr int kNoSuchFolder = kWindows ? 3 : 2;

// The path as the program keeps it: UTF-8 (WTF-8 on Windows).
std::string Utf8(const fs::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

fs::path FromUtf8(const std::string& s) {
  return fs::path(std::u8string(s.begin(), s.end()));
}

std::string ReadAll(File& file) {
  std::string all;
  char buf[64];
  std::size_t got = 0;
  while (file.ReadAt(all.size(), buf, sizeof buf, &got) == 0 && got > 0) {
    all.append(buf, got);
  }
  return all;
}

std::string ReadAt(File& file, std::uint64_t offset, std::size_t cap) {
  std::string buf(cap, '\0');
  std::size_t got = 99;
  EXPECT_EQ(file.ReadAt(offset, buf.data(), cap, &got), 0);
  buf.resize(got);
  return buf;
}

// For the test's own set-up on Windows, where the runtime's file functions
// stop at 260 characters unless the path has the extended-length form.
fs::path Reachable(const fs::path& path) {
  if (!kWindows) return path;
  fs::path extended(LR"(\\?\)");
  extended += path.native();
  return extended;
}

class PlatformFiles : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    root_ =
        fs::temp_directory_path() / (std::string("sagelot-") + info->name() +
                                     "-" + std::to_string(TickCount()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(Reachable(root_), ignored);
  }
  fs::path root_;
};

// Names in any script, outside the Basic Multilingual Plane too, and paths
// far past the 260 characters of a classic Windows path: the file opens by
// the name the program keeps, and what it reads is that file's.
TEST_F(PlatformFiles, OpensFilesInFoldersOfAnyName) {
  fs::path deep = root_;
  for (int i = 0; i < 30; ++i) {
    deep /= FromUtf8(
        "\xd0\xb4\xd0\xbb\xd0\xb8\xd0\xbd\xd0\xbd\xd0\xbe"
        "\xe4\xb8\xad\xf0\x9f\x98\x80");  // длинно中😀
  }
  struct {
    fs::path folder;
    std::string file;
  } const kCases[] = {
      {root_ / "plain", "Sagelot32.asc"},
      {root_ / FromUtf8("w\xd1\x82\xd0\xb5\xd1\x81\xd1\x82"),  // wтест
       "Sagelot32.asc"},
      {root_ / FromUtf8("\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1"),
       "\xce\xb1.asc"},  // Ελλάδα, α
      {root_ / FromUtf8("\xe5\xb7\xa5\xe5\x85\xb7"),
       "\xe8\xaf\xad.asc"},  // 工具, 语
      {root_ / FromUtf8("\xf0\x9d\x84\x9e music"),
       "\xf0\x9f\x98\x80.asc"},  // 𝄞, 😀
      {root_ / FromUtf8("M\xc3\xbcller"),
       "Spr\xc3\xbc"
       "che.asc"},  // Müller
      {deep, "\xd0\xb4.asc"},
  };
  for (const auto& c : kCases) {
    fs::create_directories(Reachable(c.folder));
    const fs::path file = c.folder / FromUtf8(c.file);
    const std::string name = Utf8(file);
    const std::string content = "the saying in " + name;
    std::ofstream(Reachable(file), std::ios::binary) << content;

    File f;
    ASSERT_EQ(f.Open(name), 0) << name;
    EXPECT_EQ(ReadAll(f), content) << name;
    f.Close();

    fs::remove(Reachable(file));
    EXPECT_EQ(f.Open(name), kNoSuchFile) << name;
    EXPECT_EQ(f.Open(Utf8(c.folder / "gone" / FromUtf8(c.file))), kNoSuchFolder)
        << name;
  }
  EXPECT_GT(deep.native().size(), 300u) << "past the classic limit";
}

TEST_F(PlatformFiles, ReadsAtAnyOffsetInAnyOrder) {
  const fs::path path = root_ / "read-at.asc";
  std::ofstream(Reachable(path), std::ios::binary) << "0123456789";
  const std::string name = Utf8(path);
  File file;
  ASSERT_EQ(file.Open(name), 0);
  EXPECT_EQ(ReadAt(file, 6, 3), "678");
  EXPECT_EQ(ReadAt(file, 0, 4), "0123");  // no position left behind
  EXPECT_EQ(ReadAt(file, 8, 10), "89");
  EXPECT_EQ(ReadAt(file, 10, 4), "");
  EXPECT_EQ(ReadAt(file, std::uint64_t{5} << 32, 4), "") << "past 4 GiB";
}

TEST_F(PlatformFiles, InfoTellsVersionsOfAFileApart) {
  const fs::path path = root_ / "info.asc";
  const fs::path other = root_ / "other.asc";
  std::ofstream(Reachable(path), std::ios::binary) << "first\r\n";
  std::ofstream(Reachable(other), std::ios::binary) << "other\r\n";
  const std::string name = Utf8(path);
  sayings::FileInfo first;
  sayings::FileInfo again;
  {
    File a;
    File b;
    ASSERT_EQ(a.Open(name), 0);
    ASSERT_EQ(b.Open(name), 0);
    ASSERT_EQ(a.Info(&first), 0);
    ASSERT_EQ(b.Info(&again), 0);
  }
  EXPECT_EQ(first, again) << "one file, opened twice";
  EXPECT_EQ(first.size, 7u);

  File c;
  ASSERT_EQ(c.Open(Utf8(other)), 0);
  sayings::FileInfo another;
  ASSERT_EQ(c.Info(&another), 0);
  EXPECT_NE(another.index, first.index) << "another file of the same size";

  std::ofstream(Reachable(path), std::ios::binary | std::ios::trunc)
      << "first, and longer\r\n";
  File d;
  ASSERT_EQ(d.Open(name), 0);
  sayings::FileInfo longer;
  ASSERT_EQ(d.Info(&longer), 0);
  EXPECT_EQ(longer.index, first.index);
  EXPECT_EQ(longer.size, 19u);
}

TEST(Ticks, TheWaitSleepsUntilTheTimeOrTheSignal) {
  // Real time: generous bounds, for a shared machine.
  using Clock = std::chrono::steady_clock;
  const auto ms_since = [](Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                 t)
        .count();
  };
  auto start = Clock::now();
  present::WaitTimeout(1000, Ticks());
  EXPECT_GE(ms_since(start), 1000);
  EXPECT_LT(ms_since(start), 3000);

  Event acknowledged;
  start = Clock::now();
  std::thread box([&acknowledged] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    acknowledged.Set();
  });
  present::WaitTimeout(60000, Ticks(), &acknowledged);
  box.join();
  EXPECT_GE(ms_since(start), 150);
  EXPECT_LT(ms_since(start), 5000) << "the signal did not end the wait";
}

TEST(ProgramPath, NamesThisVeryProgram) {
  int error = -1;
  const std::string path = ProgramPath(&error);
  ASSERT_FALSE(path.empty()) << error;
  const fs::path p = FromUtf8(path);
  EXPECT_TRUE(p.is_absolute()) << path;
  EXPECT_EQ(p.stem(), "sagelot_unit_tests") << path;
  File self;
  EXPECT_EQ(self.Open(path), 0) << path;
}

TEST(ErrorMessage, OneLineWithoutItsEnd) {
  for (const int code : {kNoSuchFile, 5, 13}) {
    const std::string text = ErrorMessage(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
  }
}

}  // namespace
}  // namespace platform
