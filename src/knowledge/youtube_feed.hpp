#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tarvik::knowledge {

// One video of a channel feed; texts are raw (entities stay as the feed wrote them).
struct YoutubeVideo {
    std::string title;
    std::string url;
    std::string channel;
    std::string published;
    std::optional<std::string> thumbnail;

    bool operator==(const YoutubeVideo&) const = default;
};

core::Json to_json(const YoutubeVideo& video);

// A plain text scan of an Atom feed (no XML parse: the feed is well known and the scan cannot be made to
// fetch anything). Entries without a title or a video identifier are skipped; `watch_base` builds the
// address of an entry whose link is not a watch address.
std::vector<YoutubeVideo> parse_feed(std::string_view feed, std::string_view watch_base);

// "UC" + the run of identifier characters after the first "/channel/UC", when that run has 22 or more.
std::optional<std::string> extract_channel_id(std::string_view text);

// "UC" followed by 20 or more identifier characters and nothing else.
bool is_bare_channel_id(std::string_view text);

}  // namespace tarvik::knowledge
