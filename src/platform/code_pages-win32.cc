#include <memory>

#include "platform/code_pages.h"
#include "support/wtf8.h"
#include "support/win32.h"

namespace platform {
namespace {

bool IsSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }
bool IsLead(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsTrail(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One '?' per character that cannot be shown: WideCharToMultiByte would give
// one per unit of a surrogate pair, and UTF-8 would turn a lone surrogate
// into U+FFFD, which also stands for what was no WTF-8.
std::wstring Displayable(const std::u16string& units, bool pairs_spellable) {
  std::wstring out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u == 0xFFFD) {
      out.push_back(L'?');
    } else if (!IsSurrogate(u)) {
      out.push_back(static_cast<wchar_t>(u));
    } else if (IsLead(u) && i + 1 < units.size() && IsTrail(units[i + 1])) {
      if (pairs_spellable) {
        out.push_back(static_cast<wchar_t>(u));
        out.push_back(static_cast<wchar_t>(units[i + 1]));
      } else {
        out.push_back(L'?');
      }
      ++i;
    } else {
      out.push_back(L'?');
    }
  }
  return out;
}

std::string Narrow(const std::wstring& wide, UINT cp, DWORD flags,
                   const char* fallback) {
  const int n = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(cp, flags, wide.data(), n, nullptr, 0,
                                       fallback, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(cp, flags, wide.data(), n, out.data(), size, fallback,
                      nullptr);
  return out;
}

struct LocalFreer {
  void operator()(wchar_t* p) const { LocalFree(p); }
};

}  // namespace

std::string ToCodePage(std::string_view text, unsigned cp) {
  bool ascii = true;
  for (const char c : text)
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(text);

  std::u16string units;
  support::Utf16FromWtf8(text, &units);
  const bool unicode = cp == CP_UTF8 || cp == 54936;
  const std::wstring wide = Displayable(units, unicode);
  std::string out;
  if (!unicode) out = Narrow(wide, cp, WC_NO_BEST_FIT_CHARS, "?");
  // The Unicode code pages and a few others take neither flags nor a
  // default character.
  if (out.empty()) out = Narrow(wide, cp, 0, nullptr);
  if (!out.empty()) return out;
  // A code page this system cannot convert to: ASCII is safe in all.
  for (const wchar_t c : Displayable(units, false)) {
    out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

std::string SystemText(int code, unsigned language) {
  wchar_t* raw = nullptr;
  // One line: the table's own line breaks become blanks.
  constexpr DWORD kFlags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_MAX_WIDTH_MASK;
  const auto format = [&](DWORD lang) {
    return FormatMessageW(kFlags, nullptr, static_cast<DWORD>(code), lang,
                          reinterpret_cast<wchar_t*>(&raw), 0, nullptr);
  };
  DWORD n = format(static_cast<DWORD>(language));
  // Where that language is not installed, the system's own beats none.
  if (n == 0 && language != 0 &&
      (GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND ||
       GetLastError() == ERROR_MUI_FILE_NOT_FOUND)) {
    n = format(0);
  }
  const std::unique_ptr<wchar_t, LocalFreer> owner(raw);
  if (n == 0 || raw == nullptr) return {};
  std::u16string units(raw, raw + n);
  while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' ||
                            units.back() == u' ' || units.back() == u'.')) {
    units.pop_back();
  }
  return support::Wtf8FromUtf16(units);
}

std::string OemToAnsi(const std::string& text) {
  std::string out(text.size(), '\0');
  if (!text.empty()) {
    OemToCharBuffA(text.data(), out.data(), static_cast<DWORD>(text.size()));
  }
  return out;
}

}  // namespace platform
