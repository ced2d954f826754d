/*
 * Checks SayingsPath against a table of Windows and POSIX program paths, each with the exact
 * result expected. The separators come from a flag, not from the build's platform, so both forms
 * are tested in one run.
 */
#include "sayings/sayings_path.h"

#include <gtest/gtest.h>

namespace sayings {
namespace {

TEST(SayingsPath, ReplacesTheFileNamesExtensionOnly) {
  // In "/opt/tools/.hidden" the last dot and the name both start at 11, so the dot marks no
  // extension and ".asc" is appended.
  struct {
    const char* program;
    bool windows;
    const char* sayings;
  } const kCases[] = {
      {"C:\\Tools\\Sagelot32.exe", true, "C:\\Tools\\Sagelot32.asc"},
      {"C:\\My.Tools\\Sagelot32.exe", true, "C:\\My.Tools\\Sagelot32.asc"},
      {"C:\\My.Tools\\Sagelot32", true, "C:\\My.Tools\\Sagelot32.asc"},
      {"C:/a.b/Sagelot32.EXE", true, "C:/a.b/Sagelot32.asc"},
      {"C:Sagelot32.exe", true, "C:Sagelot32.asc"},
      {"\\\\server\\share.x\\s.e", true, "\\\\server\\share.x\\s.asc"},
      // Names as UTF-8 (WTF-8 for a lone surrogate): no byte of a longer
      // sequence is a dot or a separator.
      {"C:\\\xd0\x94\xd0\xbc.\xd0\xb8\\\xd0\x9f\xd1\x81.exe", true,
       "C:\\\xd0\x94\xd0\xbc.\xd0\xb8\\\xd0\x9f\xd1\x81.asc"},
      {"D:\\\xe5\xb7\xa5\\\xf0\x9d\x84\x9e", true,
       "D:\\\xe5\xb7\xa5\\\xf0\x9d\x84\x9e.asc"},
      {"D:\\a\xed\xa0\xb4.b\\s\xed\xa0\xb4.exe", true,
       "D:\\a\xed\xa0\xb4.b\\s\xed\xa0\xb4.asc"},
      {"/usr/bin/sagelot32", false, "/usr/bin/sagelot32.asc"},
      {"/opt/my.tools/sagelot32", false, "/opt/my.tools/sagelot32.asc"},
      {"/opt/tools/sagelot32.bin", false, "/opt/tools/sagelot32.asc"},
      {"/opt/tools/a.b.c", false, "/opt/tools/a.b.asc"},
      {"/opt/tools/.hidden", false, "/opt/tools/.hidden.asc"},
      {"/a\\b.c/prog", false, "/a\\b.c/prog.asc"},
      {"prog", false, "prog.asc"},
  };
  for (const auto& c : kCases) {
    // A failed EXPECT_EQ lets the loop go on, so the program path is printed to tell which row
    // failed.
    EXPECT_EQ(SayingsPath(c.program, c.windows), c.sayings) << c.program;
  }
}

}  // namespace
}  // namespace sayings
