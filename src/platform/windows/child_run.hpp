#pragma once

#include <windows.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace tarvik::platform {

struct ChildExit {
    DWORD exit_code = 0;
    std::string output;  // the bytes the child wrote to its standard output, when asked for
};

// Runs a program (a full path) with a whole command line and waits for it: no console window, standard
// input and error on the null device, standard output captured or discarded. Only those handles are
// passed on, so a child started on another thread never holds our pipe open. A child still running
// after `limit` is ended and answers ERROR_TIMEOUT as its exit code. The error is the system's code
// for a start that failed.
std::expected<ChildExit, DWORD> run_and_wait(const std::filesystem::path& program, std::wstring command_line,
                                             bool capture_output, std::chrono::milliseconds limit);

// An exit code as people read it: decimal, or an NTSTATUS-like code with the high bit set in hexadecimal
// ("exit code: 1", "exit code: 0xC0000135").
std::string exit_status_text(DWORD exit_code);

}  // namespace tarvik::platform
