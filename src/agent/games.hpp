#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/environment.hpp"

namespace tarvik::agent {

struct GameInfo {
    std::string name;
    std::string source;  // "steam" or "gog"
    std::string appid;
    std::string install_path;
    std::uint64_t last_played = 0;  // Unix milliseconds; 0 when unknown

    bool operator==(const GameInfo&) const = default;
};

core::Json to_json(const GameInfo& game);
core::Json to_json(const std::vector<GameInfo>& games);

// A manifest's LastPlayTime (seconds, optional sign) in milliseconds; 0 when absent, not a number, before
// 1970 or too large.
std::uint64_t last_played_ms(std::optional<std::string_view> seconds);

// The Steam games of every library and the installed GOG games, most recently played first.
std::vector<GameInfo> list_games(const platform::EnvLookup& env);

}  // namespace tarvik::agent
