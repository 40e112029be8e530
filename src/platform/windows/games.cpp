#include "platform/games.hpp"

#include <windows.h>

#include "platform/windows/registry.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {

namespace fs = std::filesystem;

std::vector<fs::path> steam_root_candidates(const EnvLookup&) {
    return {L"C:\\Program Files (x86)\\Steam", L"C:\\Program Files\\Steam"};
}

// GOG Galaxy and the offline installers register each game as a sub-key of SOFTWARE\GOG.com\Games
// with its title, id and folder; values that are missing or not text read as empty.
std::vector<GogInstall> gog_installs(const EnvLookup&) {
    const auto games = RegistryKey::open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\GOG.com\\Games", KEY_READ);
    if (!games) {
        return {};
    }
    const auto text = [](const RegistryKey& key, std::wstring_view name) {
        auto value = key.read_string(name);
        return value && value->has_value() ? narrow(**value) : std::string();
    };
    std::vector<GogInstall> installs;
    for (const auto& name : games->subkey_names().value_or(std::vector<std::wstring>{})) {
        if (const auto game = games->open_subkey(name, KEY_READ)) {
            installs.push_back({text(*game, L"name"), text(*game, L"gameId"), text(*game, L"path")});
        }
    }
    return installs;
}

}  // namespace tarvik::platform
