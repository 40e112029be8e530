#include "platform/file_manager.hpp"

#include <windows.h>

#include <filesystem>
#include <vector>

#include "platform/environment.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

// Explorer from the Windows folder the session names (SystemRoot), else the one the system reports: a
// bare "explorer.exe" would be searched for in our own and the working folder first.
fs::path explorer_program() {
    if (auto root = process_environment()("SystemRoot")) {
        const fs::path folder(widen(*root));
        if (const std::wstring text = folder.wstring();
            text.size() >= 3 && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/')) {
            return folder / L"explorer.exe";
        }
    }
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
    return fs::path(std::wstring(folder, length < MAX_PATH ? length : 0)) / L"explorer.exe";
}

// Explorer hands the request to the running shell, whose working folder is not ours.
std::expected<std::wstring, DWORD> full_path(std::string_view path) {
    const std::wstring wide = widen(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return std::unexpected(GetLastError());
        }
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length);
    }
}

}  // namespace

std::expected<void, std::string> show_in_file_manager(std::string_view path, bool select_file) {
    const auto full = full_path(path);
    if (!full) {
        return std::unexpected(system_error_text(full.error()));
    }
    const fs::path explorer = explorer_program();
    // Selecting is asked for in one argument, the switch and the path joined by a comma.
    const std::wstring args[] = {select_file ? L"/select," + *full : *full};
    std::wstring line = command_line(explorer.wstring(), args);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(explorer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return std::unexpected(system_error_text(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace tarvik::platform
