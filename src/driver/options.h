// The command-line scan.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace driver {

inline constexpr std::string_view kHelp = "hlp";
inline constexpr std::string_view kMessageBox = "mbx";
inline constexpr std::string_view kTimeout = "tmt";

struct Options {
  /// "hlp", "mbx" and "tmt" in the order the options set them; exactly
  /// "hlp" means help, any "mbx" the message box, else the console.
  std::string RunMode;
  std::uint16_t TimeoutMs = 0;

  bool IsHelp() const { return RunMode == kHelp; }
  bool IsMessageBox() const {
    return RunMode.find(kMessageBox) != std::string::npos;
  }
};

struct ScanResult {
  Options options;
  /// The argument whose timeout is no whole number of 0 to 65 seconds;
  /// empty when the scan succeeded.
  std::string bad_timeout;
  bool ok() const { return bad_timeout.empty(); }
};

/// Scans the arguments (the program's name not included). Each argument is
/// tested for "?", "-h" or "/h" (help), then "-mb" (box), then "-to:", whose
/// value is always the argument's fifth and sixth characters.
ScanResult ScanOptions(const std::vector<std::string>& args);

/// Converts text the way the runtime always has: leading blanks, then an
/// optional sign and decimal digits, or "$" and hex digits, nothing after.
bool ParseInteger(std::string_view text, int* value);

}  // namespace driver
