#include "support/long_path.h"

#include <gtest/gtest.h>

#include "support/wtf8.h"

namespace support {
namespace {

TEST(ExtendedLengthPath, PrefixesAbsolutePathsOnly) {
  const std::pair<const char*, const char*> kCases[] = {
      {"C:\\Tools\\Sagelot32.asc", "\\\\?\\C:\\Tools\\Sagelot32.asc"},
      {"c:/a/b.asc", "\\\\?\\c:\\a\\b.asc"},
      {"\\\\server\\share\\s.asc", "\\\\?\\UNC\\server\\share\\s.asc"},
      {"//server/share/s.asc", "\\\\?\\UNC\\server\\share\\s.asc"},
      {"\\\\?\\C:\\already", "\\\\?\\C:\\already"},
      {"\\\\.\\device", "\\\\.\\device"},
      {"relative\\s.asc", "relative\\s.asc"},
      {"C:s.asc", "C:s.asc"},
      {"\\rooted\\s.asc", "\\rooted\\s.asc"},
  };
  for (const auto& [path, extended] : kCases) {
    EXPECT_EQ(ExtendedLengthPath(path), extended) << path;
  }
}

TEST(WideNameForOpen, ExtendedFormFrom260UnitsOn) {
  const std::string zh = "\xe5\xb7\xa5";          // 工: three bytes, one unit
  const std::string nonbmp = "\xf0\x9d\x84\x9e";  // 𝄞: four bytes, two units
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct {
    std::string path;
    bool extended;
  } const kCases[] = {
      {"C:\\" + std::string(256, 'a'), false},  // 259 units
      {"C:\\" + std::string(257, 'a'), true},   // 260
      {"C:\\" + repeat(zh, 256), false},        // 768 bytes, 259 units
      {"C:\\" + repeat(zh, 257), true},
      {"C:\\" + repeat(nonbmp, 128), false},  // 259 units
      {"C:\\" + repeat(nonbmp, 128) + "x", true},
      {"\\\\srv\\share\\" + repeat(zh, 300), true},
  };
  for (const auto& c : kCases) {
    std::u16string name, plain, extended;
    ASSERT_TRUE(WideNameForOpen(c.path, &name)) << c.path;
    ASSERT_TRUE(Utf16FromWtf8(c.path, &plain));
    ASSERT_TRUE(Utf16FromWtf8(ExtendedLengthPath(c.path), &extended));
    EXPECT_EQ(name, c.extended ? extended : plain) << c.path.size();
  }
  std::u16string name;
  EXPECT_FALSE(WideNameForOpen("C:\\a\xff.asc", &name));
}

}  // namespace
}  // namespace support
