/*
 * Lists the places where Steam may be installed and the GOG games that Heroic has recorded as
 * installed. The environment comes in as a lookup function, and the Steam paths are built from it
 * without touching the disk. For GOG, gog_installs works out Heroic's configuration folders, and
 * read_heroic appends each folder's games to one shared list. Missing or malformed files are not
 * errors: they simply contribute nothing.
 */
#include "platform/games.hpp"

#include <map>
#include <optional>
#include <system_error>

#include "core/files.hpp"
#include "core/json.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

// A missing file, a failed read and text that does not parse all give nullopt, so callers cannot
// tell them apart.
std::optional<core::Json> read_json(const fs::path& path) {
    auto read = core::read_whole_file(path);
    if (!read || read->missing) {
        return std::nullopt;
    }
    auto json = core::parse_json_lenient(read->text);
    if (!json) {
        return std::nullopt;
    }
    return std::move(*json);
}

// A missing key, a value of another type and a non-object all give an empty string, which lets
// callers read entries without checking their shape first.
std::string string_at(const core::Json& object, const char* key) {
    if (!object.is_object()) {
        return {};
    }
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Heroic keeps installed GOG games in gog_store/installed.json ({"installed": [{appName,
// install_path, is_dlc, ...}]}) and their titles in its library cache
// store_cache/gog_library.json ({"games": [{app_name, title, ...}]}).
void read_heroic(const fs::path& config, std::vector<GogInstall>& out) {
    const auto installed = read_json(config / "gog_store/installed.json");
    // Each test relies on the one before it, and only an "installed" array gets past them.
    if (!installed || !installed->is_object() || !installed->contains("installed") ||
        !(*installed)["installed"].is_array()) {
        return;
    }
    std::map<std::string, std::string> titles;
    if (const auto library = read_json(config / "store_cache/gog_library.json");
        library && library->is_object() && library->contains("games") && (*library)["games"].is_array()) {
        for (const auto& game : (*library)["games"]) {
            const std::string id = string_at(game, "app_name");
            const std::string title = string_at(game, "title");
            // An empty id is kept out of the map so that an installed game lacking its appName
            // cannot pick up a stranger's title. For a repeated id the first title stays.
            if (!id.empty() && !title.empty()) {
                titles.emplace(id, title);
            }
        }
    }
    for (const auto& game : (*installed)["installed"]) {
        // Add-ons are skipped because they are not games of their own; an entry without is_dlc
        // counts as a game.
        if (!game.is_object() || (game.contains("is_dlc") && game["is_dlc"] == true)) {
            continue;
        }
        const std::string id = string_at(game, "appName");
        const std::string path = string_at(game, "install_path");
        auto title = titles.find(id);
        // Without the library cache the folder name is the best title there is.
        std::string name = title != titles.end() ? title->second : fs::path(path).filename().string();
        out.push_back({std::move(name), id, path});
    }
}

}  // namespace

// Candidates only: the caller has to check which exist, and more than one may. Without HOME there
// are none.
std::vector<fs::path> steam_root_candidates(const EnvLookup& env) {
    auto home = env("HOME");
    if (!home || home->empty()) {
        return {};
    }
    const fs::path h(*home);
    return {h / ".local/share/Steam", h / ".steam/steam",
            h / ".var/app/com.valvesoftware.Steam/.local/share/Steam"};
}

std::vector<GogInstall> gog_installs(const EnvLookup& env) {
    std::vector<fs::path> configs;
    // A relative XDG_CONFIG_HOME is ignored as if unset. With "/cfg" the folder is /cfg/heroic,
    // otherwise ~/.config/heroic.
    if (auto value = env("XDG_CONFIG_HOME"); value && !value->empty() && value->front() == '/') {
        configs.push_back(fs::path(*value) / "heroic");
    } else if (auto home = env("HOME"); home && !home->empty()) {
        configs.push_back(fs::path(*home) / ".config/heroic");
    }
    // The Flatpak build keeps its configuration under HOME whatever XDG_CONFIG_HOME says, so it is
    // looked at in addition.
    if (auto home = env("HOME"); home && !home->empty()) {
        configs.push_back(fs::path(*home) / ".var/app/com.heroicgameslauncher.hgl/config/heroic");
    }
    // Results keep the order of the folders, and a game recorded in both appears twice.
    std::vector<GogInstall> out;
    for (const auto& config : configs) {
        read_heroic(config, out);
    }
    return out;
}

}  // namespace tarvik::platform
