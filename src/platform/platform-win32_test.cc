#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "platform/win32.h"

namespace platform {
namespace {

// What NtQueryInformationFile tells of a handle's mode (FileModeInformation).
constexpr ULONG kSynchronousIo = 0x10 | 0x20;  // alertable or not

struct IoStatus {
  LONG_PTR status;
  ULONG_PTR information;
};
using QueryFile = LONG(WINAPI*)(HANDLE, IoStatus*, void*, ULONG, int);

// Windows lets only one synchronous read at a time use a file object: the
// count's threads read the sayings file through one handle, so it must not
// be a synchronous one.
TEST(OverlappedFile, TheCountsThreadsDoNotQueueOnOneHandle) {
  const auto path =
      std::filesystem::temp_directory_path() / "sagelot-overlapped.asc";
  std::ofstream(path, std::ios::binary) << "one\r\ntwo\r\n";
  File file;
  ASSERT_EQ(file.Open(path.string()), 0);
  const auto query = reinterpret_cast<QueryFile>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationFile")));
  ASSERT_NE(query, nullptr);
  IoStatus io = {};
  ULONG mode = 0;
  constexpr int kFileModeInformation = 16;
  ASSERT_EQ(query(reinterpret_cast<HANDLE>(file.native_handle()), &io, &mode,
                  sizeof mode, kFileModeInformation),
            0);
  EXPECT_EQ(mode & kSynchronousIo, 0u) << "mode " << mode;
  // And it still reads at any offset, from any thread.
  char buf[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(file.ReadAt(5, buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "two\r\n");
  ASSERT_EQ(file.ReadAt(100, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 0u);
  file.Close();
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace platform
