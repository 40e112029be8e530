#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarvik::platform {

// One argument written so that the C runtime's command-line parser (CommandLineToArgvW) gives it back
// unchanged: wrapped in quotes when empty or holding white space, with quotes and the backslashes in
// front of them escaped.
std::wstring quote_argument(std::wstring_view argument);

// A whole command line: the program followed by its arguments, each quoted as above.
std::wstring command_line(std::wstring_view program, std::span<const std::wstring> args);

}  // namespace tarvik::platform
