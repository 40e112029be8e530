#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "knowledge/endpoints.hpp"

namespace tarvik::knowledge {

struct HabrItem {
    std::string title;
    std::string url;
    std::string author;
    std::string time;
    std::string snippet;

    bool operator==(const HabrItem&) const = default;
};

struct HabrSearchResult {
    std::string query;
    std::uint32_t total = 0;
    std::vector<HabrItem> items;
    bool offline = false;
    std::optional<std::string> error;
};

core::Json to_json(const HabrSearchResult& result);

// Missing gives 15; anything else is capped at 50 (0 is passed on).
std::uint32_t effective_habr_limit(std::optional<std::uint32_t> limit);

// The companion service's address for a query: {base}/api/search?q=…&limit=….
std::string habr_request_url(const HabrEndpoints& endpoints, std::string_view query, std::uint32_t limit);

// The service's JSON answer normalised: unreadable items dropped, missing fields empty.
HabrSearchResult read_habr_answer(const core::Json& answer, std::string_view query);

// Fails only when the client cannot be built or a success answer is not JSON.
std::expected<HabrSearchResult, std::string> search_habr(std::string_view query,
                                                         std::optional<std::uint32_t> limit,
                                                         const HabrEndpoints& endpoints);

}  // namespace tarvik::knowledge
