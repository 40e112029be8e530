#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "knowledge/endpoints.hpp"
#include "knowledge/web_search_pages.hpp"

namespace tarvik::knowledge {

// The answer of `web_search`; ordinary failures travel in `error`.
struct WebSearchResult {
    std::string query;
    std::string backend;  // "ddg-html", "ddg-lite", "wikipedia", "ddg-instant" or "none"
    std::uint32_t total = 0;
    std::vector<WebSearchItem> items;
    bool offline = false;
    std::optional<std::string> error;

    bool operator==(const WebSearchResult&) const = default;
};

core::Json to_json(const WebSearchResult& result);

inline constexpr std::string_view kAllSourcesFailed =
    "Все поисковики (DDG HTML, DDG Lite, Wikipedia, DDG Instant) вернули пусто или недоступны. "
    "Проверь интернет.";

// Missing gives 8; anything else is capped at 20 (0 stays 0).
std::uint32_t effective_web_search_limit(std::optional<std::uint32_t> limit);

// The trimmed query lower-cased (full Unicode), a colon and the effective limit.
std::string web_search_cache_key(std::string_view trimmed_query, std::uint32_t limit);

// Answers of the last minute, so that the chat and the panel can repeat a query without traffic. The lock
// is held only for one lookup or one insertion, never across a request.
class WebSearchCache {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kCapacity = 32;
    static constexpr std::chrono::seconds kFreshFor{60};

    // A copy of the stored answer when it was stored fewer than 60 whole seconds before `now`.
    std::optional<WebSearchResult> lookup(const std::string& key, Clock::time_point now) const;
    // Evicts the oldest entry first when the cache is full, then stores (replacing the same key).
    void insert(const std::string& key, Clock::time_point now, const WebSearchResult& result);
    std::size_t size() const;
    void clear();

  private:
    struct Entry {
        Clock::time_point stored;
        WebSearchResult result;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// The one cache of the process.
WebSearchCache& process_web_search_cache();

struct WebSearchDeps {
    const WebSearchEndpoints& endpoints;
    WebSearchCache& cache;
    std::ostream& log;  // stage failure lines
};

// Asks the four sources in order and answers with the first non-empty de-duplicated list. Fails only
// when the HTTP client cannot be set up (with its error text).
std::expected<WebSearchResult, std::string> web_search(std::string_view query,
                                                       std::optional<std::uint32_t> limit,
                                                       const WebSearchDeps& deps);

}  // namespace tarvik::knowledge
