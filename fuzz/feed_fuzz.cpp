// Channel feeds and pages are scanned as plain text; every slice must stay inside the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "knowledge/youtube_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& video : tarvik::knowledge::parse_feed(text, "https://www.youtube.com")) {
        if (video.title.empty() || video.url.empty()) {
            std::abort();
        }
    }
    if (auto id = tarvik::knowledge::extract_channel_id(text); id && id->size() < 24) {
        std::abort();
    }
    return 0;
}
