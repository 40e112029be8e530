#pragma once

#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

namespace tarvik::platform {

// The command line that has cmd open a target with `start`: cmd /C start "" TARGET, where the empty
// argument is start's window title and the target is quoted as one argument and escaped for cmd, so an
// address with several query parameters (or a shortcut with & in its name) is opened as written and
// nothing else is run.
std::wstring start_command_line(std::wstring_view cmd, std::string_view target);

// Opens a target (an address with a scheme, a shortcut, a document) the way the Windows shell does,
// through cmd's start, and waits for cmd, which returns as soon as the handler has been started. Answers
// cmd's exit code; the error is the system's text for a cmd that cannot be started.
std::expected<DWORD, std::string> shell_start(std::string_view target);

// shell_start with a failure worded as the user sees it: "cmd start: {error}" when cmd cannot be started,
// "{refused} вернул {status}" when start reports a non-zero exit code, unless that code is not examined.
std::expected<void, std::string> start_through_cmd(std::string_view target, std::string_view refused,
                                                   bool examine_exit_code);

}  // namespace tarvik::platform
