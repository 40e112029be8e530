#include "platform/windows/command_line.hpp"

namespace tarvik::platform {

std::wstring quote_argument(std::wstring_view argument) {
    const bool wrap = argument.empty() || argument.find_first_of(L" \t\n\v") != std::wstring_view::npos;
    std::wstring quoted;
    if (wrap) {
        quoted += L'"';
    }
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each one is doubled and the quote
        // gets one of its own.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // Before the closing quote the trailing backslashes must be doubled too.
    quoted.append(wrap ? 2 * backslashes : backslashes, L'\\');
    if (wrap) {
        quoted += L'"';
    }
    return quoted;
}

std::wstring command_line(std::wstring_view program, std::span<const std::wstring> args) {
    std::wstring line = quote_argument(program);
    for (const auto& arg : args) {
        line += L' ';
        line += quote_argument(arg);
    }
    return line;
}

std::wstring escape_for_cmd(std::wstring_view text) {
    std::wstring escaped;
    for (wchar_t c : text) {
        if (std::wstring_view(L"&|<>^%\"").find(c) != std::wstring_view::npos) {
            escaped += L'^';
        }
        escaped += c;
    }
    return escaped;
}

}  // namespace tarvik::platform
