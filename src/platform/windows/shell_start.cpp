#include "platform/windows/shell_start.hpp"

#include <chrono>
#include <filesystem>

#include "platform/windows/child_run.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

// cmd from the system folder, never one found in the working folder or on PATH.
std::expected<std::filesystem::path, DWORD> system_cmd() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::unexpected(GetLastError());
    }
    return std::filesystem::path(std::wstring(folder, length)) / L"cmd.exe";
}

}  // namespace

std::wstring start_command_line(std::wstring_view cmd, std::string_view target) {
    return quote_argument(cmd) + L" /C start \"\" " + escape_for_cmd(quote_argument(widen(target)));
}

std::expected<DWORD, std::string> shell_start(std::string_view target) {
    const auto cmd = system_cmd();
    if (!cmd) {
        return std::unexpected(system_error_text(cmd.error()));
    }
    // start hands the target over and returns; a cmd that hangs is given up on rather than waited for.
    const auto run =
        run_and_wait(*cmd, start_command_line(cmd->wstring(), target), false, std::chrono::seconds(30));
    if (!run) {
        return std::unexpected(system_error_text(run.error()));
    }
    return run->exit_code;
}

std::expected<void, std::string> start_through_cmd(std::string_view target, std::string_view refused,
                                                   bool examine_exit_code) {
    const auto exit_code = shell_start(target);
    if (!exit_code) {
        return std::unexpected("cmd start: " + exit_code.error());
    }
    if (examine_exit_code && *exit_code != 0) {
        return std::unexpected(std::string(refused) + " вернул " + exit_status_text(*exit_code));
    }
    return {};
}

}  // namespace tarvik::platform
