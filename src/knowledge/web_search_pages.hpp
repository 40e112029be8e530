#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tarvik::knowledge {

// One hit of `web_search`; serialised with exactly these keys in this order.
struct WebSearchItem {
    std::string title;
    std::string url;
    std::string snippet;
    std::string source;  // "wikipedia" or "general"
    std::string site_name;

    bool operator==(const WebSearchItem&) const = default;
};

core::Json to_json(const WebSearchItem& item);

// Whitespace runs (Unicode White_Space) become one space, the ends are dropped, and a text longer than
// 220 code points keeps its first 220 followed by "…".
std::string clean_snippet(std::string_view text);

// The same whitespace rule for titles, which are never cut.
std::string clean_title(std::string_view text);

// A DuckDuckGo result link as the page writes it ("//duckduckgo.com/l/?uddg=https%3A%2F%2F…&rut=…",
// "//example.com/x", "https://…") turned into the address it leads to; empty stays empty.
std::string decode_result_link(std::string_view href);

struct SiteLabel {
    std::string source;
    std::string site_name;
};

// The display label of an address, from its host (lower-cased, port and user information included).
SiteLabel site_label(std::string_view url);

// The address as two hits are compared: lower case, a tracking "utm_" tail and a fragment removed.
std::string dedup_key(std::string_view url);

// Keeps the first hit of every non-empty key, unchanged, in order.
std::vector<WebSearchItem> deduplicate(std::vector<WebSearchItem> hits);

// Hits of a DuckDuckGo HTML result page (`.result` blocks) and of a Lite page (`a.result-link` rows).
// Links into `own_domain` are dropped. A page that is not HTML at all simply has no hits.
std::vector<WebSearchItem> parse_ddg_html_page(std::string_view body, std::string_view own_domain);
std::vector<WebSearchItem> parse_ddg_lite_page(std::string_view body, std::string_view own_domain);

// Wikipedia's opensearch answer [query, titles, descriptions, addresses]. `needs_extracts` is set when an
// entry with a title had no description, so the caller asks for the articles' introductions.
struct OpenSearchHits {
    std::vector<WebSearchItem> hits;
    bool needs_extracts = false;
};
OpenSearchHits parse_opensearch(const core::Json& answer);

// Fills empty snippets from a prop=extracts answer (query.pages.*.{title, extract}).
void apply_extracts(std::vector<WebSearchItem>& hits, const core::Json& answer);

// The Instant Answer JSON: the abstract first, then the related topics (nested groups flattened).
std::vector<WebSearchItem> parse_instant_answer(const core::Json& answer, std::string_view trimmed_query);

}  // namespace tarvik::knowledge
