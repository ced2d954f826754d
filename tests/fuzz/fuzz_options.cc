// The option scan against its rules, for any argument list (the input split
// at NUL bytes, which no argument can hold): the mode and the timeout agree
// with a model built from the rules, a refused timeout names its argument,
// and the value conversion agrees with a pattern of the runtime's notation.
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "driver/options.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Has(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

// Leading blanks, then a sign and decimal digits or "$" and hex digits.
bool ModelInteger(const std::string& text, long long* value) {
  static const std::regex kDecimal(" *([+-]?[0-9]+)");
  static const std::regex kHex(" *\\$([0-9A-Fa-f]+)");
  std::smatch m;
  if (std::regex_match(text, m, kDecimal)) {
    *value = std::stoll(m[1].str());
    return true;
  }
  if (std::regex_match(text, m, kHex)) {
    *value = std::stoll(m[1].str(), nullptr, 16);
    return true;
  }
  return false;
}

struct Model {
  std::string run_mode;
  long long timeout_ms = 0;
  const std::string* bad = nullptr;
};

Model ModelScan(const std::vector<std::string>& args) {
  Model m;
  m.run_mode = args.empty() ? "" : "hlp";
  for (const std::string& arg : args) {
    if (Has(arg, "?") || Has(arg, "-h") || Has(arg, "/h")) m.run_mode = "hlp";
    if (Has(arg, "-mb")) m.run_mode = "mbx";
    if (!Has(arg, "-to:")) continue;
    std::string taken;
    if (arg.size() >= 5) taken += arg[4];
    if (arg.size() >= 6) taken += arg[5];
    if (taken.empty()) {
      m.run_mode = "hlp";
      continue;
    }
    long long v = 0;
    // The milliseconds must fit the unsigned 16-bit count.
    if (!ModelInteger(taken, &v) || v * 1000 < 0 || v * 1000 > 65535) {
      m.bad = &arg;
      return m;
    }
    m.timeout_ms = v * 1000;
    m.run_mode += "tmt";
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  if (!input.empty()) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t nul = input.find('\0', start);
      args.push_back(input.substr(start, nul - start));
      if (nul == std::string::npos) break;
      start = nul + 1;
    }
  }

  const driver::ScanResult r = driver::ScanOptions(args);
  const Model m = ModelScan(args);
  if (m.bad != nullptr) {
    Check(!r.ok() && r.bad_timeout == *m.bad);
  } else {
    Check(r.ok());
    Check(r.options.RunMode == m.run_mode);
    Check(r.options.TimeoutMs == m.timeout_ms);
    static const std::regex kModes("(hlp|mbx)(tmt)*");
    Check(args.empty() ? r.options.RunMode.empty()
                       : std::regex_match(r.options.RunMode, kModes));
  }

  // The conversion on its own, compared where the model's value cannot
  // overflow; on longer texts it must merely not crash.
  int value = 0;
  const bool parsed = driver::ParseInteger(input, &value);
  long long expected = 0;
  if (input.size() <= 9) {
    if (!ModelInteger(input, &expected)) {
      Check(!parsed);
    } else if (expected >= -1'000'000'000 && expected <= 1'000'000'000) {
      Check(parsed && value == expected);
    }
  }
  return 0;
}
