#include <shlobj.h>
#include <windows.h>

#include <cwctype>

#include "platform/paths.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A drive with its root (C:\Users) or a share (\\server\share). Checked by hand: libstdc++ 12 does not
// see the root name of a share, so fs::path::is_absolute refuses it.
bool is_absolute(std::wstring_view path) {
    const bool drive =
        path.size() >= 3 && std::iswalpha(path[0]) != 0 && path[1] == L':' && is_separator(path[2]);
    const bool share =
        path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]);
    return drive || share;
}

// The folder a variable names when it holds an absolute path, otherwise the known folder the variable
// normally points at.
std::expected<fs::path, std::string> known_folder(const EnvLookup& env, std::string_view variable,
                                                  const KNOWNFOLDERID& id) {
    if (auto value = env(variable)) {
        if (std::wstring wide = widen(*value); is_absolute(wide)) {
            return fs::path(std::move(wide));
        }
    }
    wchar_t* found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found);
    if (FAILED(result)) {
        CoTaskMemFree(found);
        return std::unexpected(std::string(variable) + ": " +
                               system_error_text(static_cast<unsigned long>(result)));
    }
    fs::path path(found);
    CoTaskMemFree(found);
    return path;
}

fs::path app_identifier() {
    return fs::path(widen(kAppIdentifier));
}

}  // namespace

std::expected<fs::path, std::string> app_data_dir(const EnvLookup& env) {
    auto base = known_folder(env, "APPDATA", FOLDERID_RoamingAppData);
    if (!base) {
        return base;
    }
    return *base / app_identifier();
}

std::expected<fs::path, std::string> app_cache_dir(const EnvLookup& env) {
    auto base = known_folder(env, "LOCALAPPDATA", FOLDERID_LocalAppData);
    if (!base) {
        return base;
    }
    return *base / app_identifier();
}

std::expected<fs::path, std::string> current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return std::unexpected("current executable: " + system_error_text(GetLastError()));
        }
        // A truncated name fills the buffer exactly; long paths need a larger one.
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

fs::path program_file(const fs::path& folder, std::string_view name) {
    return folder / (widen(name) + L".exe");
}

}  // namespace tarvik::platform
