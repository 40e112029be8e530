/*
 * Queries the Habr companion service over HTTP and turns its reply into a HabrSearchResult.
 * search_habr caps the limit, builds the address, sends the request and hands a parsed success
 * body to read_habr_answer, which falls back to defaults for absent fields. Failures take two
 * paths: a failed request or a status outside 200 to 299 yields an ordinary result marked offline
 * with an error text, while a client setup failure or a body that is not JSON yields the
 * unexpected value.
 */
#include "knowledge/habr.hpp"

#include <algorithm>
#include <array>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/url.hpp"

namespace tarvik::knowledge {
namespace {

constexpr std::uint32_t kDefaultLimit = 15;
constexpr std::uint32_t kMaxLimit = 50;

std::optional<HabrItem> read_item(const core::Json& element) {
    // The order must match the fields of HabrItem, because the values are moved into it by
    // position.
    constexpr std::array<std::string_view, 5> kKeys{"title", "url", "author", "time", "snippet"};
    std::array<std::string, 5> values;
    // A number or other non-object has none of the keys, so it reads as five empty strings.
    if (element.is_object()) {
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            auto it = element.find(kKeys[i]);
            if (it == element.end()) {
                continue;
            }
            if (!it->is_string()) {
                // A key holding null or a number drops the whole item, while an absent key only
                // leaves its field empty: {"title": "A"} is kept, {"title": "A", "url": null} is
                // not.
                return std::nullopt;
            }
            values[i] = it->get<std::string>();
        }
    }
    return HabrItem{std::move(values[0]), std::move(values[1]), std::move(values[2]), std::move(values[3]),
                    std::move(values[4])};
}

}  // namespace

core::Json to_json(const HabrSearchResult& result) {
    core::Json json = core::Json::object();
    json["query"] = result.query;
    json["total"] = result.total;
    core::Json items = core::Json::array();
    for (const HabrItem& item : result.items) {
        items.push_back(core::Json{{"title", item.title},
                                   {"url", item.url},
                                   {"author", item.author},
                                   {"time", item.time},
                                   {"snippet", item.snippet}});
    }
    json["items"] = std::move(items);
    json["offline"] = result.offline;
    // Written as null rather than left out, so readers find the key either way.
    json["error"] = result.error ? core::Json(*result.error) : core::Json(nullptr);
    return json;
}

std::uint32_t effective_habr_limit(std::optional<std::uint32_t> limit) {
    return limit ? std::min(*limit, kMaxLimit) : kDefaultLimit;
}

std::string habr_request_url(const HabrEndpoints& endpoints, std::string_view query, std::uint32_t limit) {
    std::string base = endpoints.base;
    // Endpoints that were not built by habr_endpoints may still end in "/", which would put a
    // double slash before the path.
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base + "/api/search?q=" + core::percent_encode(query) + "&limit=" + std::to_string(limit);
}

HabrSearchResult read_habr_answer(const core::Json& answer, std::string_view query) {
    HabrSearchResult result{std::string(query), 0, {}, false, std::nullopt};
    // Valid JSON that is not an object, such as a bare list, counts as an empty answer and not as
    // an offline service.
    if (!answer.is_object()) {
        return result;
    }
    if (auto items = answer.find("items"); items != answer.end() && items->is_array()) {
        for (const core::Json& element : *items) {
            if (auto item = read_item(element)) {
                result.items.push_back(std::move(*item));
            }
        }
    }
    if (auto echo = answer.find("query"); echo != answer.end() && echo->is_string()) {
        result.query = echo->get<std::string>();
    }
    // A negative, fractional or textual total leaves 0. The number is the service's own and is not
    // lowered for items dropped above.
    if (auto total = answer.find("total"); total != answer.end() && total->is_number_unsigned()) {
        result.total = static_cast<std::uint32_t>(total->get<std::uint64_t>());
    }
    return result;
}

std::expected<HabrSearchResult, std::string> search_habr(std::string_view query,
                                                         std::optional<std::uint32_t> limit,
                                                         const HabrEndpoints& endpoints) {
    const std::string url = habr_request_url(endpoints, query, effective_habr_limit(limit));
    auto response = core::http_send({"GET", url, {}, {}, endpoints.timeout, true});
    if (!response) {
        if (response.error().stage == core::HttpError::Stage::Setup) {
            return std::unexpected(response.error().message);
        }
        return HabrSearchResult{std::string(query),
                                0,
                                {},
                                true,
                                "zeze-ridudo offline: " + response.error().message +
                                    ". Запусти: cd ../zeze-ridudo && npm run dev. Или задай "
                                    "HABR_SEARCH_URL=http://host:port"};
    }
    if (response->status < 200 || response->status > 299) {
        return HabrSearchResult{
            std::string(query), 0, {}, true, "zeze-ridudo returned " + core::status_text(response->status)};
    }
    auto answer = core::parse_json_lenient(response->body);
    if (!answer) {
        return std::unexpected("zeze-ridudo answer: " + answer.error());
    }
    return read_habr_answer(*answer, query);
}

}  // namespace tarvik::knowledge
