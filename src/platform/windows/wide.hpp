#pragma once

#include <string>
#include <string_view>

namespace tarvik::platform {

// The program keeps text as UTF-8; the wide-character API takes UTF-16. Both directions replace what
// cannot be converted (invalid UTF-8, unpaired surrogates in a file name) with U+FFFD instead of failing.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for an error code, without the trailing line break ("The system cannot find the
// file specified."); with a module, that module's messages are looked at first (WinHTTP's live in
// winhttp.dll).
std::string system_error_text(unsigned long code, const wchar_t* module = nullptr);

}  // namespace tarvik::platform
