#pragma once

#include <string>
#include <string_view>

namespace tarvik::platform {

// The program keeps text as UTF-8; the wide-character API takes UTF-16. Both directions replace what
// cannot be converted (invalid UTF-8, unpaired surrogates in a file name) with U+FFFD instead of failing.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// File names: NTFS takes any sequence of UTF-16 units, unpaired surrogates included. Such a name is kept
// in WTF-8 (UTF-8 that also encodes a lone surrogate, as three bytes ED A0..BF xx) so it turns back into the
// very same units and the file can be opened again; anywhere text is shown the surrogate reads as U+FFFD.
// Valid UTF-16 gives the same bytes as narrow(); bytes that are not even WTF-8 become U+FFFD.
std::string narrow_name(std::wstring_view utf16);
std::wstring widen_name(std::string_view wtf8);

// The system's message for an error code, without the trailing line break ("The system cannot find the
// file specified."); with a module, that module's messages are looked at first (WinHTTP's live in
// winhttp.dll).
std::string system_error_text(unsigned long code, const wchar_t* module = nullptr);

}  // namespace tarvik::platform
