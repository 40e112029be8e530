/*
 * Finds the channel behind a typed query and returns the first videos of its feed, reporting
 * failures inside the result. youtube_latest trims the query, hands it to resolve_channel, then
 * fetches the feed of the identifier it gets back and passes the text to parse_feed.
 * resolve_channel goes from cheap to costly: the text itself, then a pasted address, the per-user
 * feed and finally the search page, stopping at the first identifier. Nothing is kept between
 * calls; hosts and the timeout come from the endpoints argument.
 */
#include "knowledge/youtube.hpp"

#include <algorithm>

#include "core/http_client.hpp"
#include "core/unicode.hpp"
#include "core/url.hpp"

namespace tarvik::knowledge {
namespace {

constexpr std::uint32_t kDefaultCount = 5;
constexpr std::uint32_t kMaxCount = 15;

std::expected<core::HttpResponse, core::HttpError> get(const std::string& url,
                                                       const YoutubeEndpoints& endpoints) {
    const std::string agent = "Mozilla/5.0 (Tarvik-Desktop/0.1; +" + endpoints.info_url + ")";
    return core::http_send({"GET", url, {{"User-Agent", agent}}, {}, endpoints.timeout, true});
}

// Any 2xx counts. A transport failure never gets this far, because get reports it as an error
// without a response.
bool is_success(int status) {
    return status >= 200 && status <= 299;
}

// The lower-cased host of an absolute http(s) address, without user information and port; nothing for
// anything else.
std::optional<std::string> http_host(std::string_view address) {
    std::string_view rest;
    if (address.starts_with("https://")) {
        rest = address.substr(8);
    } else if (address.starts_with("http://")) {
        rest = address.substr(7);
    } else {
        return std::nullopt;
    }
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The last "@" is the separator, so a user part that itself contains "@" is dropped whole.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority = authority.substr(at + 1);
    }
    // A "]" marks a bracketed IPv6 host, whose own colons must not be taken for the start of a
    // port; such an authority is left uncut.
    if (const std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) {
        return std::nullopt;
    }
    return core::to_lower(authority);
}

// A pasted address is fetched only when it really points at the video site: text that merely mentions
// the domain ("https://elsewhere.example/?youtube.com") must not make the panel call other hosts.
bool is_video_site_address(std::string_view address, const YoutubeEndpoints& endpoints) {
    const auto host = http_host(address);
    if (!host) {
        return false;
    }
    const std::string main = core::to_lower(endpoints.main_domain);
    const std::string short_link = core::to_lower(endpoints.short_domain);
    return *host == main || host->ends_with("." + main) || *host == short_link ||
           host->ends_with("." + short_link);
}

// The final address goes first because it names the page actually reached, whereas a body can
// mention several channels and yields the first one it contains.
std::optional<std::string> id_from_response(const core::HttpResponse& response) {
    if (auto id = extract_channel_id(response.final_url)) {
        return id;
    }
    return extract_channel_id(response.body);
}

}  // namespace

// The keys are written on every outcome; a missing channel or error becomes null, and a failure
// leaves "videos" an empty array.
core::Json to_json(const YoutubeLatestResult& result) {
    core::Json json = core::Json::object();
    json["query"] = result.query;
    json["channel_id"] = result.channel_id ? core::Json(*result.channel_id) : core::Json(nullptr);
    core::Json videos = core::Json::array();
    for (const YoutubeVideo& video : result.videos) {
        videos.push_back(to_json(video));
    }
    json["videos"] = std::move(videos);
    json["error"] = result.error ? core::Json(*result.error) : core::Json(nullptr);
    return json;
}

std::uint32_t effective_video_count(std::optional<std::uint32_t> max) {
    if (!max) {
        return kDefaultCount;
    }
    // The lower bound turns an explicit 0 into 1; the default applies to a missing value alone.
    return std::clamp(*max, std::uint32_t{1}, kMaxCount);
}

// An empty query, a bare identifier and a channel address holding a full identifier are settled
// without a request. In those cases `unreachable` is left untouched, so the caller should pass it
// in empty.
std::optional<std::string> resolve_channel(std::string_view q, const YoutubeEndpoints& endpoints,
                                           std::string* unreachable) {
    bool answered = false;
    std::string transport_error;
    // Every request of the cascade goes through here, so a site that never answered can be told apart.
    const auto fetch = [&](const std::string& url) {
        auto response = get(url, endpoints);
        if (response) {
            // Any response counts as an answer, whatever its status: a 404 proves the site is
            // reachable.
            answered = true;
        } else {
            transport_error = response.error().message;
        }
        return response;
    };
    // The transport error is handed over only if no request of the cascade got a response. One
    // answer followed by a failed search therefore ends as a plain "not found".
    const auto not_found = [&]() -> std::optional<std::string> {
        if (unreachable != nullptr && !answered && !transport_error.empty()) {
            *unreachable = transport_error;
        }
        return std::nullopt;
    };
    if (q.empty()) {
        return std::nullopt;
    }
    if (is_bare_channel_id(q)) {
        return std::string(q);
    }
    // An address whose identifier is too short is not rejected here; it falls through to the
    // requests below.
    if (q.find("/channel/UC") != std::string_view::npos) {
        if (auto id = extract_channel_id(q)) {
            return id;
        }
    }
    // A cheap substring test on the raw text; the host check after it decides whether the address
    // may be fetched.
    const bool names_site = q.find(endpoints.main_domain) != std::string_view::npos ||
                            q.find(endpoints.short_domain) != std::string_view::npos;
    if (names_site && is_video_site_address(q, endpoints)) {
        // The status is not examined: a redirect to the channel or a page naming it is what counts.
        if (auto response = fetch(std::string(q))) {
            if (auto id = id_from_response(*response)) {
                return id;
            }
        }
    }
    // Leading "@" signs are dropped, so "@name" and "name" give the same handle. For a text of
    // nothing but "@", find_first_not_of returns npos, and std::min brings that back to q.size()
    // so substr does not throw.
    const std::string handle = core::percent_encode(q.substr(std::min(q.find_first_not_of('@'), q.size())));
    // Here the status does matter: an error page may contain a channel link that has nothing to do
    // with the handle.
    if (auto response = fetch(endpoints.web_base + "/feeds/videos.xml?user=" + handle);
        response && is_success(response->status)) {
        if (auto id = id_from_response(*response)) {
            return id;
        }
    }
    // The last resort, so a failure here ends the cascade. The first channel link in the results
    // page wins.
    auto search = fetch(endpoints.web_base + "/results?search_query=" + handle);
    if (!search) {
        return not_found();
    }
    if (auto id = extract_channel_id(search->body)) {
        return id;
    }
    return not_found();
}

YoutubeLatestResult youtube_latest(std::string_view query, std::optional<std::uint32_t> max,
                                   const YoutubeEndpoints& endpoints) {
    // The result keeps the query as typed; trimming applies to the lookup alone.
    YoutubeLatestResult result{std::string(query), std::nullopt, {}, std::nullopt};
    std::string unreachable;
    auto id = resolve_channel(core::trim_white_space(query), endpoints, &unreachable);
    // This test must precede the general one below, which would otherwise report an unreachable
    // site as an unknown channel.
    if (!id && !unreachable.empty()) {
        // No answer at all is a network failure, not an unknown channel.
        result.error = "YouTube недоступен: " + unreachable;
        return result;
    }
    if (!id) {
        result.error = "Канал не найден: «" + std::string(query) +
                       "». Укажи channel_id (UC…) или полный URL " + endpoints.main_domain + "/@handle.";
        return result;
    }
    // Set before the feed is requested, so the later failures still tell the caller which channel
    // was found.
    result.channel_id = *id;
    auto feed = get(endpoints.web_base + "/feeds/videos.xml?channel_id=" + *id, endpoints);
    if (!feed) {
        result.error = "YouTube RSS недоступен: " + feed.error().message;
        return result;
    }
    if (!is_success(feed->status)) {
        result.error = "YouTube RSS вернул " + core::status_text(feed->status) + " для канала " + *id;
        return result;
    }
    // A successful status can still carry a web page. Without this check it would be scanned for
    // entries, find none and look like a channel without videos.
    const std::string_view body = core::trim_leading_white_space(feed->body);
    if (body.starts_with("<!DOCTYPE") || body.starts_with("<html")) {
        result.error = "Канал " + *id + " не отдаёт RSS (YouTube вернул HTML).";
        return result;
    }
    result.videos = parse_feed(feed->body, endpoints.web_base);
    // The guard makes resize shrink only; without it a feed of 3 videos and a limit of 5 would be
    // padded with two blank ones. The feed's order is kept, so the first entries remain.
    if (result.videos.size() > effective_video_count(max)) {
        result.videos.resize(effective_video_count(max));
    }
    return result;
}

}  // namespace tarvik::knowledge
