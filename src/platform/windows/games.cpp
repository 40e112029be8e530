#include "platform/games.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/windows/registry.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {

namespace fs = std::filesystem;

std::vector<fs::path> steam_root_candidates(const EnvLookup&) {
    return {L"C:\\Program Files (x86)\\Steam", L"C:\\Program Files\\Steam"};
}

// GOG Galaxy and the offline installers register each game as a sub-key of SOFTWARE\GOG.com\Games
// with its title, id and folder; values that are missing or not text read as empty. Both are 32-bit
// programs, so on 64-bit Windows their keys live in the 32-bit view (WOW6432Node): the machine's own
// view is read first, then the games of the 32-bit view it did not have.
std::vector<GogInstall> gog_installs(const EnvLookup&) {
    const auto text = [](const RegistryKey& key, std::wstring_view name) {
        auto value = key.read_string(name);
        return value && value->has_value() ? narrow(**value) : std::string();
    };
    std::vector<GogInstall> installs;
    std::vector<std::wstring> seen;
    for (const REGSAM view : {REGSAM{0}, REGSAM{KEY_WOW64_32KEY}}) {
        const auto games =
            RegistryKey::open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\GOG.com\\Games", KEY_READ | view);
        if (!games) {
            continue;
        }
        for (const auto& name : games->subkey_names().value_or(std::vector<std::wstring>{})) {
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
                continue;
            }
            seen.push_back(name);
            if (const auto game = games->open_subkey(name, KEY_READ | view)) {
                installs.push_back({text(*game, L"name"), text(*game, L"gameId"), text(*game, L"path")});
            }
        }
    }
    return installs;
}

}  // namespace tarvik::platform
