#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/platform.h"

namespace platform {
namespace {

// Windows lets one synchronous read at a time use a file object: a thread of
// the count gets a handle of its own to the same file, which reads the same
// bytes and tells the same identity, and stays good when the first goes.
TEST(WindowsFile, AnotherThreadGetsAHandleOfItsOwnToTheSameFile) {
  const auto path =
      std::filesystem::temp_directory_path() / "sagelot-own-handle.asc";
  std::ofstream(path, std::ios::binary) << "one\r\ntwo\r\n";
  auto file = std::make_unique<File>();
  ASSERT_EQ(file->Open(path.string()), 0);
  std::unique_ptr<sayings::ByteSource> other = file->ForAnotherThread();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(static_cast<File*>(other.get())->native_handle(),
            file->native_handle());
  sayings::FileInfo first;
  sayings::FileInfo second;
  ASSERT_EQ(file->Info(&first), 0);
  ASSERT_EQ(other->Info(&second), 0);
  EXPECT_EQ(first, second);
  file.reset();
  char buf[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(other->ReadAt(5, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "two\r\n");
  ASSERT_EQ(other->ReadAt(100, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 0u);
  other.reset();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace platform
