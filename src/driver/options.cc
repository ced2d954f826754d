/*
 * Turns the arguments into a run mode and a timeout. ScanOptions goes through them left to right,
 * testing for substrings, so one argument can set several things and later ones can replace
 * earlier ones; ParseInteger reads the timeout's value.
 */
#include "driver/options.h"

namespace driver {
namespace {

constexpr int kMaxTimeoutSeconds = 65;  // 65,000 ms still fit in 16 bits

bool Contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool ParseInteger(std::string_view text, int* value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int base = 10;
  bool negative = false;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    // HexDigit serves both bases: in decimal 'a' gives 10, which d >= base refuses.
    const int d = HexDigit(text[i]);
    if (d < 0 || d >= base) return false;
    v = v * base + d;
    // Stopping here keeps v within int and far from overflowing, however many digits follow.
    if (v > 1'000'000'000) return false;
  }
  *value = static_cast<int>(negative ? -v : v);
  return true;
}

ScanResult ScanOptions(const std::vector<std::string>& args) {
  ScanResult result;
  Options& o = result.options;
  o.RunMode = args.empty() ? "" : std::string(kHelp);
  for (const std::string& arg : args) {
    if (Contains(arg, "?") || Contains(arg, "-h") || Contains(arg, "/h")) {
      o.RunMode = kHelp;
    }
    // Assigns, so an earlier "tmt" is lost: "-to:5 -mb" ends as "mbx", though TimeoutMs stays
    // 5000.
    if (Contains(arg, "-mb")) o.RunMode = kMessageBox;
    if (Contains(arg, "-to:")) {
      const std::string_view value = arg.size() > 4
                                         ? std::string_view(arg).substr(4, 2)
                                         : std::string_view();
      if (value.empty()) {
        o.RunMode = kHelp;
        continue;
      }
      int seconds = 0;
      if (!ParseInteger(value, &seconds) || seconds < 0 ||
          seconds > kMaxTimeoutSeconds) {
        result.bad_timeout = arg;
        return result;
      }
      o.TimeoutMs = static_cast<std::uint16_t>(seconds * 1000);
      // Appends: "-to:5" alone turns the preset "hlp" into "hlptmt", which IsHelp no longer
      // matches.
      o.RunMode += kTimeout;
    }
  }
  return result;
}

}  // namespace driver
