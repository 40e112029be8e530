// The installed programs as Windows records them: the two Program Files trees and the user's own
// Programs folder, the Start Menu's shortcuts, the Uninstall keys of the registry and PowerShell's package
// list. Every source that cannot be read contributes nothing.
#include "platform/apps.hpp"

#include <windows.h>

#include <chrono>
#include <system_error>

#include "platform/windows/child_run.hpp"
#include "platform/windows/command_line.hpp"
#include "platform/windows/package_list.hpp"
#include "platform/windows/program_lookup.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

bool has_extension(const fs::path& path, std::wstring_view wanted) {
    const std::wstring extension = path.extension().wstring();
    if (extension.size() != wanted.size()) {
        return false;
    }
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const wchar_t c = extension[i];
        if ((c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c) != wanted[i]) {
            return false;
        }
    }
    return true;
}

std::optional<fs::path> folder_of(const EnvLookup& env, std::string_view variable) {
    // An empty variable names no folder (it would read as the working folder).
    auto value = env(variable);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return fs::path(widen(*value));
}

// Every shortcut under a folder, however deep, in the order the folders list them.
void collect_shortcuts(const fs::path& folder, std::vector<InstalledProgram>& out) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code type_error;
        if (!it->is_directory(type_error) && has_extension(it->path(), L".lnk")) {
            out.push_back({narrow(it->path().stem().wstring()), narrow(it->path().wstring()), ""});
        }
    }
}

std::wstring string_value(const RegistryKey& key, std::wstring_view name, bool& present) {
    auto value = key.read_string(name);
    present = value && value->has_value();
    return present ? **value : std::wstring();
}

// Each sub-key is one program: its display name, and where it lives (the install folder, else the
// program its icon comes from, without the icon index after the comma).
void collect_uninstall_entries(HKEY root, std::wstring_view path, std::vector<InstalledProgram>& out) {
    const auto key = RegistryKey::open(root, path, KEY_READ);
    if (!key) {
        return;
    }
    for (const auto& name : key->subkey_names().value_or(std::vector<std::wstring>{})) {
        const auto entry = key->open_subkey(name, KEY_READ);
        if (!entry) {
            continue;
        }
        bool has_name = false;
        bool has_location = false;
        bool has_icon = false;
        bool has_version = false;
        const std::wstring display_name = string_value(*entry, L"DisplayName", has_name);
        const std::wstring location = string_value(*entry, L"InstallLocation", has_location);
        const std::wstring icon = string_value(*entry, L"DisplayIcon", has_icon);
        const std::wstring version = string_value(*entry, L"DisplayVersion", has_version);
        if (!has_name || (!has_location && !has_icon)) {
            continue;
        }
        // An empty install folder still wins over the icon: such an entry names no place at all.
        std::wstring_view where = has_location ? location : icon;
        where = where.substr(0, where.find(L','));
        if (where.empty()) {
            continue;
        }
        out.push_back({narrow(display_name), narrow(where), narrow(version)});
    }
}

}  // namespace

std::vector<fs::path> program_folders(const EnvLookup& env) {
    std::vector<fs::path> folders{L"C:\\Program Files", L"C:\\Program Files (x86)"};
    if (auto local = folder_of(env, "LOCALAPPDATA")) {
        folders.push_back(*local / L"Programs");
    }
    return folders;
}

bool is_program_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && has_extension(path, L".exe");
}

std::vector<InstalledProgram> menu_entries(const EnvLookup& env) {
    std::vector<InstalledProgram> out;
    if (auto roaming = folder_of(env, "APPDATA")) {
        collect_shortcuts(*roaming / L"Microsoft\\Windows\\Start Menu\\Programs", out);
    }
    collect_shortcuts(L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", out);
    return out;
}

// The machine's keys in both views (64-bit programs, then 32-bit ones under WOW6432Node), then the
// user's own installations.
std::vector<InstalledProgram> registered_programs(const EnvLookup&) {
    std::vector<InstalledProgram> out;
    collect_uninstall_entries(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                              out);
    collect_uninstall_entries(HKEY_LOCAL_MACHINE,
                              L"SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", out);
    collect_uninstall_entries(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
                              out);
    return out;
}

std::vector<InstalledProgram> packaged_programs(const EnvLookup&) {
    const auto pwsh = find_program("pwsh");
    if (!pwsh) {
        return {};
    }
    const std::wstring args[] = {
        L"-NoProfile", L"-NonInteractive", L"-Command",
        L"Get-Package | Select-Object -Property Name,Source | ConvertTo-Csv -NoTypeInformation"};
    // The package providers can take a while on a first run; a pwsh that hangs is given up on.
    const auto run = run_and_wait(*pwsh, command_line(pwsh->wstring(), args), true, std::chrono::seconds(60));
    if (!run || run->exit_code != 0) {
        return {};
    }
    // Through UTF-16 and back: bytes that are not UTF-8 become U+FFFD.
    return parse_package_list(narrow(widen(run->output)));
}

}  // namespace tarvik::platform
