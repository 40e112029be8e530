#include <windows.h>

#include <vector>

#include "platform/process.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/program_lookup.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {

std::expected<void, std::string> spawn_detached(std::string_view program, std::span<const std::string> args) {
    const auto resolved = find_program(program);
    if (!resolved) {
        return std::unexpected(system_error_text(resolved.error()));
    }
    std::vector<std::wstring> wide_args;
    for (const auto& arg : args) {
        wide_args.push_back(widen(arg));
    }
    std::wstring line = command_line(resolved->wstring(), wide_args);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // A console program gets a console that is never shown, so its output goes nowhere; its own process
    // group keeps a Ctrl+C or Ctrl+Break meant for us away from it. No handle is inherited.
    const DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;
    if (!CreateProcessW(resolved->c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &process)) {
        return std::unexpected(system_error_text(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

std::uint64_t current_process_id() noexcept {
    return GetCurrentProcessId();
}

}  // namespace tarvik::platform
