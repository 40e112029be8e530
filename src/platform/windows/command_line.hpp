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

// A piece of a command line that cmd /C reads, made literal for cmd: every character cmd would act on
// (&, |, <, >, ^, % and the quote) is preceded by a caret. Because the quotes are escaped too, cmd never
// sees a quoted stretch, so the carets are honoured everywhere and removed before the command runs; a
// %NAME% broken up this way is no variable. Apply it to an argument already quoted by quote_argument.
std::wstring escape_for_cmd(std::wstring_view text);

}  // namespace tarvik::platform
