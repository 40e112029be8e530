#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "knowledge/endpoints.hpp"
#include "knowledge/youtube_feed.hpp"

namespace tarvik::knowledge {

// The answer of `youtube_latest`; every outcome, failures included, is an answer.
struct YoutubeLatestResult {
    std::string query;
    std::optional<std::string> channel_id;
    std::vector<YoutubeVideo> videos;
    std::optional<std::string> error;
};

core::Json to_json(const YoutubeLatestResult& result);

// Missing gives 5, 0 gives 1, anything else is capped at 15.
std::uint32_t effective_video_count(std::optional<std::uint32_t> max);

// The channel identifier for what the user typed (identifier, channel address, other video-site address,
// handle with or without "@", or a name), through the site's own pages; nothing when it cannot be found.
// When the site answered none of the requests, `unreachable` (if given) receives the last transport
// error: the channel may well exist.
std::optional<std::string> resolve_channel(std::string_view trimmed_query, const YoutubeEndpoints& endpoints,
                                           std::string* unreachable = nullptr);

YoutubeLatestResult youtube_latest(std::string_view query, std::optional<std::uint32_t> max,
                                   const YoutubeEndpoints& endpoints);

}  // namespace tarvik::knowledge
