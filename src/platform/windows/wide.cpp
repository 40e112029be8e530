/*
 * Converts text between UTF-8 and UTF-16 with the Win32 conversion calls, and turns Windows error
 * codes into readable text. Each converter calls the API twice, first to measure and then to fill
 * a string of exactly that size. system_error_text() ends in narrow(), so messages come out as
 * UTF-8.
 */
#include "platform/windows/wide.hpp"

#include <windows.h>

#include <climits>

namespace tarvik::platform {

std::wstring widen(std::string_view utf8) {
    // The API takes an int length and treats 0 as an error, so empty input ends here, and input
    // too long for an int also gives an empty string.
    if (utf8.empty() || utf8.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(utf16.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

std::string system_error_text(unsigned long code, const wchar_t* module) {
    wchar_t* buffer = nullptr;
    const DWORD from_module = module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : 0;
    // No insert arguments are passed, so IGNORE_INSERTS is needed to leave markers such as %1 in
    // the message untouched.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS | from_module,
                                        module != nullptr ? GetModuleHandleW(module) : nullptr, code, 0,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return "error " + std::to_string(code);
    }
    // FormatMessageW allocated the buffer, so the text is copied out before LocalFree releases it.
    std::wstring text(buffer, length);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.pop_back();
    }
    return narrow(text);
}

}  // namespace tarvik::platform
