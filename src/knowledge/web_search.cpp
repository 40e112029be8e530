/*
 * Answers a query by trying four web sources one after another and keeping the first usable list,
 * with a short-lived cache in front. web_search trims the query, looks in the cache, then runs a
 * table of stages; a stage builds its URL, fetches it through get and hands the body to a parser
 * from web_search_pages. It returns either a list or a StageFailure, whose setup flag decides
 * between moving on to the next source and ending the search. The cache is the state shared
 * between calls; it locks itself, so no lock is held during a request.
 */
#include "knowledge/web_search.hpp"

#include <algorithm>
#include <functional>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "core/unicode.hpp"
#include "core/url.hpp"

namespace tarvik::knowledge {
namespace {

constexpr std::uint32_t kDefaultLimit = 8;
constexpr std::uint32_t kMaxLimit = 20;
constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/124.0.0.0 Safari/537.36";

// A stage that failed; `setup` marks a client that could not be built, which ends the whole command.
struct StageFailure {
    std::string message;
    bool setup = false;
};

// A transport failure carries the stage's prefix; a client that could not be built keeps the client's own
// text, since that is what the command fails with.
StageFailure request_failure(std::string_view prefix, const core::HttpError& error) {
    if (error.stage == core::HttpError::Stage::Setup) {
        return {error.message, true};
    }
    return {std::string(prefix) + error.message, false};
}
using StageOutcome = std::expected<std::vector<WebSearchItem>, StageFailure>;

using Headers = std::vector<std::pair<std::string, std::string>>;

std::expected<core::HttpResponse, core::HttpError> get(const std::string& url, const Headers& headers,
                                                       const WebSearchEndpoints& endpoints) {
    // Every request gets the full endpoints.timeout for itself. A query that falls through all
    // four stages can make five requests (Wikipedia may need two), so the whole search can last
    // several timeouts.
    return core::http_send({"GET", url, headers, {}, endpoints.timeout, true});
}

// The JSON requests send these headers too; ddg-html is the one stage that adds to them.
Headers browser_headers() {
    return {{"User-Agent", std::string(kBrowserAgent)}};
}

// A 3xx status that reaches this point counts as a failure as well.
bool is_success(int status) {
    return status >= 200 && status <= 299;
}

// Any character of U+0400..U+04FF: in UTF-8 those are exactly the two-byte forms led by 0xD0..0xD3.
bool has_cyrillic(std::string_view text) {
    // Written as i + 1 < size() because size() - 1 would wrap around on empty text. Stepping byte
    // by byte cannot misfire inside a character, since continuation bytes (0x80..0xBF) lie below
    // the lead range. "П" is D0 9F and matches at once.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if (lead >= 0xD0 && lead <= 0xD3 && (next & 0xC0) == 0x80) {
            return true;
        }
    }
    return false;
}

// One letter is enough: "C++ 2024" qualifies, "2024" does not.
bool has_ascii_letter(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

// Shared by the two HTML sources, which differ in address, headers and parser. A page without hits
// is a success with an empty list, so web_search moves on without a log line; only transport and
// status problems become failures.
StageOutcome page_stage(std::string_view stage, const std::string& url, const Headers& headers,
                        const WebSearchEndpoints& endpoints,
                        std::vector<WebSearchItem> (*parse)(std::string_view, std::string_view)) {
    auto response = get(url, headers, endpoints);
    if (!response) {
        return std::unexpected(request_failure(std::string(stage) + ": ", response.error()));
    }
    if (!is_success(response->status)) {
        return std::unexpected(
            StageFailure{std::string(stage) + ": HTTP " + core::status_text(response->status)});
    }
    // The body is already text: bytes that are not UTF-8 are replaced by the HTML parser.
    return parse(response->body, endpoints.ddg_own_domain);
}

std::string wikipedia_base(const WebSearchEndpoints& endpoints, std::string_view lang) {
    // Works on a copy, since the endpoints are shared. The first "{lang}" is replaced (6 is its
    // length); a template without it is used unchanged for both languages.
    std::string base = endpoints.wikipedia_base_template;
    if (const std::size_t at = base.find("{lang}"); at != std::string::npos) {
        base.replace(at, 6, lang);
    }
    return base;
}

// One language edition's opensearch request; the failure text is the stage's own.
std::expected<OpenSearchHits, StageFailure> wikipedia_search(const std::string& encoded_query,
                                                             std::string_view lang,
                                                             const WebSearchEndpoints& endpoints) {
    const std::string prefix = "wikipedia[" + std::string(lang) + "]: ";
    auto response = get(wikipedia_base(endpoints, lang) +
                            "/w/api.php?action=opensearch&format=json&limit=5&search=" + encoded_query,
                        browser_headers(), endpoints);
    if (!response) {
        return std::unexpected(request_failure(prefix, response.error()));
    }
    // The status is checked before the body is read, so an error page is reported by its HTTP
    // status and not as broken JSON.
    if (!is_success(response->status)) {
        return std::unexpected(StageFailure{prefix + "HTTP " + core::status_text(response->status)});
    }
    auto answer = core::parse_json_lenient(response->body);
    if (!answer) {
        return std::unexpected(StageFailure{prefix + "json: " + answer.error()});
    }
    return parse_opensearch(*answer);
}

// The script of the query picks the edition. "язык Rust" asks ru first and, if that has no hits,
// en, because it also holds Latin letters; "rust" and "2024" ask en and stop there.
StageOutcome wikipedia_stage(std::string_view query, const WebSearchEndpoints& endpoints) {
    const std::string encoded = core::percent_encode(query);
    const std::string_view lang = has_cyrillic(query) ? "ru" : "en";
    auto first = wikipedia_search(encoded, lang, endpoints);
    // A failed first request ends the stage; the other edition is tried only after an answer that
    // had no hits.
    if (!first) {
        return std::unexpected(std::move(first.error()));
    }
    if (!first->hits.empty()) {
        if (first->needs_extracts) {
            std::string titles;
            // The API takes several titles separated by "|", so one request covers all hits. Hits
            // that already have a snippet are listed too, and apply_extracts leaves those alone.
            for (const WebSearchItem& hit : first->hits) {
                titles += (titles.empty() ? "" : "|") + hit.title;
            }
            // Only a better snippet is at stake: any failure leaves the hits as they are.
            auto response =
                get(wikipedia_base(endpoints, lang) +
                        "/w/api.php?action=query&prop=extracts&exintro=1&explaintext=1&format=json"
                        "&titles=" +
                        core::percent_encode(titles),
                    browser_headers(), endpoints);
            // The status is not looked at: a body that is not JSON, or lacks the expected objects,
            // changes nothing in the hits.
            if (response) {
                if (auto answer = core::parse_json_lenient(response->body)) {
                    apply_extracts(first->hits, *answer);
                }
            }
        }
        return std::move(first->hits);
    }
    const std::string_view other = lang == "ru" ? "en" : "ru";
    const bool qualifies = other == "en" ? has_ascii_letter(query) : has_cyrillic(query);
    if (!qualifies) {
        return std::vector<WebSearchItem>{};
    }
    auto second = wikipedia_search(encoded, other, endpoints);
    if (!second) {
        // The first edition did answer, so an ordinary failure here counts as "no hits" and is not
        // logged. A set-up failure still has to travel up, because web_search ends on it.
        if (second.error().setup) {
            return std::unexpected(std::move(second.error()));
        }
        return std::vector<WebSearchItem>{};
    }
    return std::move(second->hits);
}

StageOutcome instant_stage(std::string_view query, const WebSearchEndpoints& endpoints) {
    auto response = get(endpoints.ddg_instant_base + "/?q=" + core::percent_encode(query) +
                            "&format=json&no_html=1&skip_disambig=1&limit=10",
                        browser_headers(), endpoints);
    if (!response) {
        return std::unexpected(request_failure("ddg-instant: ", response.error()));
    }
    if (!is_success(response->status)) {
        return std::unexpected(StageFailure{"ddg-instant: HTTP " + core::status_text(response->status)});
    }
    auto answer = core::parse_json_lenient(response->body);
    if (!answer) {
        return std::unexpected(StageFailure{"ddg-instant: json: " + answer.error()});
    }
    // The query goes along as the title to use when the answer has an abstract but no heading.
    return parse_instant_answer(*answer, query);
}

WebSearchResult empty_result(std::string query, std::string_view backend, bool offline,
                             std::optional<std::string> error) {
    return {std::move(query), std::string(backend), 0, {}, offline, std::move(error)};
}

}  // namespace

core::Json to_json(const WebSearchResult& result) {
    core::Json json = core::Json::object();
    json["query"] = result.query;
    json["backend"] = result.backend;
    json["total"] = result.total;
    core::Json items = core::Json::array();
    for (const WebSearchItem& item : result.items) {
        items.push_back(to_json(item));
    }
    json["items"] = std::move(items);
    json["offline"] = result.offline;
    // The key is present in every answer, null when there is no error, so readers need not test
    // for it.
    json["error"] = result.error ? core::Json(*result.error) : core::Json(nullptr);
    return json;
}

std::uint32_t effective_web_search_limit(std::optional<std::uint32_t> limit) {
    return limit ? std::min(*limit, kMaxLimit) : kDefaultLimit;
}

// The limit is part of the key because the stored list is already cut: an answer for 3 cannot
// serve a request for 8. "Rust" with 8 gives "rust:8". The number follows the last colon, so
// colons in the query cause no clash.
std::string web_search_cache_key(std::string_view trimmed_query, std::uint32_t limit) {
    return core::to_lower(trimmed_query) + ":" + std::to_string(limit);
}

std::optional<WebSearchResult> WebSearchCache::lookup(const std::string& key, Clock::time_point now) const {
    const std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    // The cast drops fractions: an entry 59.9 seconds old counts as 59 and is still fresh, one of
    // exactly 60 is not. A stale entry stays in the map until it is replaced, evicted or cleared.
    if (it == entries_.end() ||
        std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored) >= kFreshFor) {
        return std::nullopt;
    }
    // The copy is made before the lock is released, so a later insert or clear cannot touch what
    // the caller holds.
    return it->second.result;
}

void WebSearchCache::insert(const std::string& key, Clock::time_point now, const WebSearchResult& result) {
    const std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) {
        // The full cache guarantees a non-empty range, so min_element gives an entry that erase
        // may take. The linear scan covers at most kCapacity entries.
        auto oldest =
            std::ranges::min_element(entries_, {}, [](const auto& entry) { return entry.second.stored; });
        entries_.erase(oldest);
    }
    // Storing under an existing key also renews its time, so the 60 seconds start again.
    entries_.insert_or_assign(key, Entry{now, result});
}

// Counts stale entries too, as nothing removes them on expiry.
std::size_t WebSearchCache::size() const {
    const std::lock_guard lock(mutex_);
    return entries_.size();
}

void WebSearchCache::clear() {
    const std::lock_guard lock(mutex_);
    entries_.clear();
}

WebSearchCache& process_web_search_cache() {
    // Built on the first call; the language makes that initialisation thread-safe.
    static WebSearchCache cache;
    return cache;
}

std::expected<WebSearchResult, std::string> web_search(std::string_view query,
                                                       std::optional<std::uint32_t> limit,
                                                       const WebSearchDeps& deps) {
    const std::string trimmed(core::trim_white_space(query));
    // Blank input is answered before the cache or the network is touched. It travels as an
    // ordinary result with `error` set, since the unexpected branch is kept for a client that
    // cannot be set up.
    if (trimmed.empty()) {
        return empty_result({}, "none", false, "empty query");
    }
    const std::uint32_t effective_limit = effective_web_search_limit(limit);
    const std::string key = web_search_cache_key(trimmed, effective_limit);
    // Keys ignore case, so the copy's `query` shows the spelling of the call that filled the
    // entry.
    if (auto cached = deps.cache.lookup(key, WebSearchCache::Clock::now())) {
        return std::move(*cached);
    }

    const WebSearchEndpoints& endpoints = deps.endpoints;
    const std::string encoded = core::percent_encode(trimmed);
    struct Stage {
        std::string_view name;
        std::function<StageOutcome()> run;
    };
    // The order of the table is the order of preference, and each name serves both the log line
    // and the `backend` field. The lambdas hold references to locals of this call, so they must
    // not outlive it.
    const Stage stages[] = {
        {"ddg-html",
         [&] {
             Headers headers = browser_headers();
             headers.emplace_back("Accept-Language", "en-US,en;q=0.9,ru;q=0.8");
             return page_stage("ddg-html", endpoints.ddg_html_base + "/html/?q=" + encoded, headers,
                               endpoints, parse_ddg_html_page);
         }},
        {"ddg-lite",
         [&] {
             return page_stage("ddg-lite", endpoints.ddg_lite_base + "/lite/?q=" + encoded, browser_headers(),
                               endpoints, parse_ddg_lite_page);
         }},
        {"wikipedia", [&] { return wikipedia_stage(trimmed, endpoints); }},
        {"ddg-instant", [&] { return instant_stage(trimmed, endpoints); }},
    };
    for (const Stage& stage : stages) {
        StageOutcome outcome = stage.run();
        if (!outcome) {
            // Later stages would need the same kind of client, so there is no point in going on.
            if (outcome.error().setup) {
                return std::unexpected(outcome.error().message);
            }
            deps.log << "[tarvik] web_search " << stage.name << " failed: " << outcome.error().message
                     << '\n';
            deps.log.flush();
            continue;
        }
        // Duplicates go before the cut, so they do not use up places under the limit. Emptiness is
        // tested before the cut as well: limit 0 stops at the first source with hits instead of
        // asking the others.
        std::vector<WebSearchItem> hits = deduplicate(std::move(*outcome));
        if (hits.empty()) {
            continue;
        }
        if (hits.size() > effective_limit) {
            hits.resize(effective_limit);
        }
        // Braced initialisers run left to right, so hits.size() is read before the list is moved
        // away. Keep that order if the fields change.
        WebSearchResult result{trimmed,
                               std::string(stage.name),
                               static_cast<std::uint32_t>(hits.size()),
                               std::move(hits),
                               false,
                               std::nullopt};
        // The list can be empty here only with limit 0: five hits are cut to none, and the answer
        // names the backend with total 0 but is not stored.
        if (!result.items.empty()) {
            deps.cache.insert(key, WebSearchCache::Clock::now(), result);
        }
        return result;
    }
    // Reached when every stage failed or found nothing, so `offline` is also true when the sources
    // answered with empty lists. The result is not cached, and the next call tries the network
    // again.
    return empty_result(trimmed, "none", true, std::string(kAllSourcesFailed));
}

}  // namespace tarvik::knowledge
