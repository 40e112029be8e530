#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace tarvik::platform {

// Where the Steam client may keep its root folder, in the order they are tried; the first one that
// holds "steamapps" is the root.
std::vector<std::filesystem::path> steam_root_candidates(const EnvLookup& env);

// A game the GOG client (or the launcher that installs GOG games here) reports as installed.
struct GogInstall {
    std::string name;
    std::string game_id;
    std::string path;
};

// Installed GOG games in the client's own order; nothing when no client data is found.
std::vector<GogInstall> gog_installs(const EnvLookup& env);

}  // namespace tarvik::platform
