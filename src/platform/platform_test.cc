#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

class TempFile {
 public:
  // Unique, since other builds may run these tests at the same time.
  explicit TempFile(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("sagelot-platform-test-" + name + "-" +
               std::to_string(std::random_device{}()))) {}
  ~TempFile() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  void Write(const std::string& data) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << data;
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

std::string ReadAt(File& file, std::uint64_t offset, std::size_t cap) {
  std::string buf(cap, '\0');
  std::size_t got = 99;
  EXPECT_EQ(file.ReadAt(offset, buf.data(), cap, &got), 0);
  buf.resize(got);
  return buf;
}

TEST(File, ReadsAtAnyOffsetInAnyOrder) {
  TempFile temp("read-at");
  temp.Write("0123456789");
  File file;
  ASSERT_EQ(file.Open(temp.path()), 0);
  EXPECT_EQ(ReadAt(file, 6, 3), "678");
  EXPECT_EQ(ReadAt(file, 0, 4), "0123");  // no position left behind
  EXPECT_EQ(ReadAt(file, 8, 10), "89");
  EXPECT_EQ(ReadAt(file, 10, 4), "");
  EXPECT_EQ(ReadAt(file, std::uint64_t{5} << 32, 4), "") << "past 4 GiB";
}

TEST(File, InfoTellsVersionsOfAFileApart) {
  TempFile temp("info");
  TempFile other("info-other");
  temp.Write("first\r\n");
  other.Write("other\r\n");
  File a;
  File b;
  ASSERT_EQ(a.Open(temp.path()), 0);
  ASSERT_EQ(b.Open(temp.path()), 0);
  FileInfo first;
  FileInfo again;
  ASSERT_EQ(a.Info(&first), 0);
  ASSERT_EQ(b.Info(&again), 0);
  EXPECT_EQ(first, again) << "one file, opened twice";
  EXPECT_EQ(first.size, 7u);

  File c;
  ASSERT_EQ(c.Open(other.path()), 0);
  FileInfo another;
  ASSERT_EQ(c.Info(&another), 0);
  EXPECT_NE(another.index, first.index) << "another file of the same size";

  a.Close();
  b.Close();
  temp.Write("first, and longer\r\n");
  File d;
  ASSERT_EQ(d.Open(temp.path()), 0);
  FileInfo longer;
  ASSERT_EQ(d.Info(&longer), 0);
  EXPECT_EQ(longer.index, first.index);
  EXPECT_EQ(longer.size, 19u);
}

TEST(RunConcurrently, RunsEveryJobOnceAndAllAtOnce) {
  for (const std::size_t n : {0, 1, 2, 15}) {
    std::vector<std::atomic<int>> runs(n);
    std::atomic<std::size_t> arrived{0};
    std::atomic<bool> all_met{true};
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    RunConcurrently(n, [&](std::size_t i) {
      ++runs[i];
      ++arrived;
      // Each job waits for all the others: jobs run one after the other
      // would wait here in vain.
      while (arrived.load() < n) {
        if (std::chrono::steady_clock::now() > give_up) {
          all_met = false;
          return;
        }
      }
    });
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    EXPECT_TRUE(all_met) << n << " jobs";
  }
}

}  // namespace
}  // namespace platform
