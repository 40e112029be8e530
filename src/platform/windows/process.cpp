#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Our own folder first, then each folder of PATH; a name without an extension is tried as ".exe", the
// only kind CreateProcessW starts without an interpreter.
std::expected<fs::path, DWORD> find_program(std::string_view program) {
    fs::path name(widen(program));
    if (name.has_parent_path()) {
        return name;
    }
    if (!name.has_extension()) {
        name += L".exe";
    }
    std::vector<fs::path> folders;
    if (auto self = current_executable()) {
        folders.push_back(self->parent_path());
    }
    // Folders are separated by semicolons; one with a semicolon in its name is written in quotes.
    std::wstring entry;
    bool quoted = false;
    for (wchar_t c : widen(process_environment()("PATH").value_or("")) + L';') {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            if (!entry.empty()) {
                folders.emplace_back(std::move(entry));
            }
            entry.clear();
        } else {
            entry += c;
        }
    }
    for (const auto& folder : folders) {
        if (is_file(folder / name)) {
            return folder / name;
        }
    }
    return std::unexpected(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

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
