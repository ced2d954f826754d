/*
 * Runs ExtendedLengthPath over a table of inputs, each paired with the exact text expected back.
 */
#include "platform/long_path.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ExtendedLengthPath, PrefixesAbsolutePathsOnly) {
  // The last five come back unchanged: "C:s.asc" has 's' where a separator must follow the colon,
  // and "\rooted\s.asc" starts with one separator, not two.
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

}  // namespace
}  // namespace platform
