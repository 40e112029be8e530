#include "platform/launcher.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "platform/windows/command_line.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/shell_start.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

// Inheritable copies of our standard handles, one per distinct handle (a console's output and error
// are often the same); none when we have none, as a program without a console has.
struct StandardHandles {
    std::array<HANDLE, 3> for_child{};
    std::vector<Handle> copies;
};

StandardHandles inheritable_standard_handles() {
    StandardHandles handles;
    const DWORD kinds[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (std::size_t i = 0; i < 3; ++i) {
        const HANDLE own = GetStdHandle(kinds[i]);
        if (own == nullptr || own == INVALID_HANDLE_VALUE) {
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (GetStdHandle(kinds[j]) == own) {
                handles.for_child[i] = handles.for_child[j];
            }
        }
        HANDLE copy = nullptr;
        if (handles.for_child[i] == nullptr && DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(),
                                                               &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
            handles.for_child[i] = copy;
            handles.copies.emplace_back(copy);
        }
    }
    return handles;
}

}  // namespace

bool is_shortcut_file(const std::filesystem::path& path) {
    std::wstring extension = path.extension().wstring();
    for (wchar_t& c : extension) {
        c = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c;
    }
    return extension == L".lnk";
}

std::expected<void, std::string> open_address(std::string_view address) {
    return start_through_cmd(address, "start", true);
}

std::expected<void, std::string> open_url_address(std::string_view address) {
    return start_through_cmd(address, "start", false);
}

// The shell resolves the shortcut and starts its target with the shortcut's arguments and folder.
std::expected<void, std::string> open_shortcut(const std::filesystem::path& path) {
    return start_through_cmd(narrow(path.wstring()), "start .lnk", true);
}

std::expected<std::uint32_t, std::string> start_program(const std::filesystem::path& path) {
    std::wstring line = quote_argument(path.wstring());
    StandardHandles standard = inheritable_standard_handles();
    // Only our standard handles are passed on, never whatever else of ours happens to be inheritable.
    std::vector<HANDLE> inherited;
    for (HANDLE handle : standard.for_child) {
        if (handle != nullptr && std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
            inherited.push_back(handle);
        }
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    std::optional<InheritedHandles> attributes;
    DWORD flags = CREATE_NEW_PROCESS_GROUP;
    if (!inherited.empty()) {
        auto made = InheritedHandles::make(inherited);
        if (!made) {
            return std::unexpected(system_error_text(made.error()));
        }
        attributes.emplace(std::move(*made));
        startup.lpAttributeList = attributes->get();
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = standard.for_child[0];
        startup.StartupInfo.hStdOutput = standard.for_child[1];
        startup.StartupInfo.hStdError = standard.for_child[2];
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process{};
    // Our environment and working folder are inherited by passing none; its own process group keeps a
    // Ctrl+C meant for us away from it, so it outlives us.
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &process)) {
        return std::unexpected(system_error_text(GetLastError()));
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<std::uint32_t>(process.dwProcessId);
}

}  // namespace tarvik::platform
