// Text between the program, which keeps names as WTF-8 (support/wtf8.h),
// and the code pages and message tables of Windows. Windows only
// (code_pages-win32.cc); the portable face of it is platform::ForDisplay and
// platform::ErrorMessage, and the box's OemToAnsi.
#pragma once

#include <string>
#include <string_view>

namespace platform {

/// text (WTF-8) in the Windows code page cp, for display: every character
/// the code page cannot spell, a lone surrogate, a character outside the
/// Basic Multilingual Plane (which only UTF-8 and GB18030 spell) and each
/// ill-formed piece become one '?', never a look-alike. ASCII comes back as
/// it is; a code page Windows does not know gives ASCII and '?'.
std::string ToCodePage(std::string_view text, unsigned cp);

/// The system's text for error code in language (a LANGID; 0 for the
/// system's own choice), or in the system's own where that language is not
/// installed; as WTF-8 on one line, without a trailing period or line end.
/// Empty when the system has no text for code.
std::string SystemText(int code, unsigned language);

/// text converted from the OEM code page to the ANSI one, byte for byte,
/// through OemToCharBuffA; CR and LF stay.
std::string OemToAnsi(const std::string& text);

}  // namespace platform
