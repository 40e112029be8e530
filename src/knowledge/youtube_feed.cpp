/*
 * Picks videos and channel identifiers out of text by searching for fixed markers. parse_feed cuts
 * the feed into entries and gives each to parse_entry, which reads its fields through between and
 * attribute_value. Those helpers return views into the caller's buffer, and the text is copied
 * into strings when a YoutubeVideo is filled, so results outlive the feed. The two identifier
 * functions are independent of the feed and share the character rule of is_id_char.
 */
#include "knowledge/youtube_feed.hpp"

#include <algorithm>

#include "core/xml_text.hpp"

namespace tarvik::knowledge {
namespace {

// Both minimums count the characters after "UC", so an identifier in an address has at least 24
// characters in all and a bare one at least 22.
constexpr std::size_t kMinChannelRun = 22;
constexpr std::size_t kMinBareRun = 20;

// Explicit ASCII ranges keep the answer independent of the locale and reject every byte of a
// non-ASCII UTF-8 character.
bool is_id_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The text after the first `open` up to the first `close` after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open,
                                        std::string_view close) {
    // A missing marker gives nothing, while adjacent markers give an empty view; callers that need
    // text have to test for both.
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(start + open.size());
    const std::size_t end = rest.find(close);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return rest.substr(0, end);
}

// name="value", or only when no double-quoted form exists at all, name='value'.
std::optional<std::string_view> attribute_value(std::string_view text, std::string_view name) {
    for (const char quote : {'"', '\''}) {
        const std::string marker = std::string(name) + '=' + quote;
        const std::size_t at = text.find(marker);
        if (at == std::string_view::npos) {
            continue;
        }
        const std::string_view rest = text.substr(at + marker.size());
        const std::size_t end = rest.find(quote);
        // An opening quote without its partner ends the search at once; the single-quoted form is
        // not tried after it.
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        return rest.substr(0, end);
    }
    return std::nullopt;
}

// A title and a video identifier are required, both non-empty. Everything else has a fallback or
// may stay empty.
std::optional<YoutubeVideo> parse_entry(std::string_view entry, std::string_view feed_title,
                                        std::string_view watch_base) {
    const auto title = between(entry, "<title>", "</title>");
    if (!title || title->empty()) {
        return std::nullopt;
    }
    // The dedicated element is preferred; without it the identifier is taken from the entry's id,
    // so "yt:video:abc" gives "abc".
    std::optional<std::string_view> video_id = between(entry, "<yt:videoId>", "</yt:videoId>");
    if (!video_id) {
        constexpr std::string_view kPrefix = "yt:video:";
        if (auto id = between(entry, "<id>", "</id>"); id && id->starts_with(kPrefix)) {
            video_id = id->substr(kPrefix.size());
        }
    }
    if (!video_id || video_id->empty()) {
        return std::nullopt;
    }
    YoutubeVideo video;
    video.title = core::decode_xml_entities(*title);
    if (const std::size_t link = entry.find("<link "); link != std::string_view::npos) {
        std::string_view tag = entry.substr(link + 6);
        // Cutting the tag at its ">" keeps attribute_value from picking up an href of a later
        // element.
        if (const std::size_t end = tag.find('>'); end != std::string_view::npos) {
            tag = tag.substr(0, end);
            if (auto href = attribute_value(tag, "href");
                href && href->find("watch?v=") != std::string_view::npos) {
                video.url = core::decode_xml_entities(*href);
            }
        }
    }
    // Reached when the first link is absent, unclosed or not a watch address. The identifier
    // checked above then builds one, so a returned video always has an address.
    if (video.url.empty()) {
        video.url = std::string(watch_base) + "/watch?v=" + std::string(*video_id);
    }
    // The name is looked for inside the author element alone; if either is missing, the feed's own
    // title stands in as the channel.
    const auto author = between(entry, "<author>", "</author>");
    const auto name = author ? between(*author, "<name>", "</name>") : std::nullopt;
    video.channel = core::decode_xml_entities(name ? *name : feed_title);
    video.published = std::string(between(entry, "<published>", "</published>").value_or(""));
    if (const std::size_t thumb = entry.find("<media:thumbnail "); thumb != std::string_view::npos) {
        if (auto url = attribute_value(entry.substr(thumb), "url")) {
            video.thumbnail = core::decode_xml_entities(*url);
        }
    }
    return video;
}

}  // namespace

core::Json to_json(const YoutubeVideo& video) {
    core::Json json = core::Json::object();
    json["title"] = video.title;
    json["url"] = video.url;
    json["channel"] = video.channel;
    json["published"] = video.published;
    json["thumbnail"] = video.thumbnail ? core::Json(*video.thumbnail) : core::Json(nullptr);
    return json;
}

// Entries keep the order of the feed, and one that parse_entry rejects does not stop the scan.
std::vector<YoutubeVideo> parse_feed(std::string_view feed, std::string_view watch_base) {
    std::vector<YoutubeVideo> videos;
    const std::string_view feed_title = between(feed, "<title>", "</title>").value_or("");
    constexpr std::string_view kEntry = "<entry>";
    std::size_t start = feed.find(kEntry);
    while (start != std::string_view::npos) {
        // Worked on "<entry>A</entry><entry>B</entry>": start moves from 0 to 7, next is 16, and
        // the 9 characters between are "A</entry>", which the cut below reduces to "A". The next
        // round begins at 16.
        start += kEntry.size();
        const std::size_t next = feed.find(kEntry, start);
        std::string_view part =
            feed.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
        // Drops what follows the entry, such as the feed's closing tag. Without an end tag find
        // returns npos and the part stays whole.
        part = part.substr(0, part.find("</entry>"));
        if (auto video = parse_entry(part, feed_title, watch_base)) {
            videos.push_back(std::move(*video));
        }
        start = next;
    }
    return videos;
}

// Just the first marker is examined: if its run is too short, a later one in the text is not
// tried.
std::optional<std::string> extract_channel_id(std::string_view text) {
    constexpr std::string_view kMarker = "/channel/UC";
    const std::size_t at = text.find(kMarker);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = text.substr(at + kMarker.size());
    // The run ends at the first other character, so "/videos" or a quote after the identifier is
    // left out. A run longer than the minimum is kept in full, not cut to 22.
    const auto run = static_cast<std::size_t>(std::ranges::find_if_not(rest, is_id_char) - rest.begin());
    if (run < kMinChannelRun) {
        return std::nullopt;
    }
    return "UC" + std::string(rest.substr(0, run));
}

bool is_bare_channel_id(std::string_view text) {
    // starts_with has to come first: it guarantees two characters, without which the unsigned
    // size() - 2 would wrap to a huge number.
    return text.starts_with("UC") && text.size() - 2 >= kMinBareRun &&
           std::ranges::all_of(text.substr(2), is_id_char);
}

}  // namespace tarvik::knowledge
