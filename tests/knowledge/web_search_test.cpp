// The search cascade against loopback sources: stage order, failures, languages, cache.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "knowledge/web_search.hpp"
#include "loopback_server.hpp"

namespace tarvik::knowledge {
namespace {

using test::fixture;
using test::LoopbackServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
    "Safari/537.36";
// A valid page without hits: the stage hands over to the next one and logs nothing, unlike a stage
// that fails.
constexpr std::string_view kEmptyHtml = "<html><body><div class=results></div></body></html>";

// All four sources on one loopback server: /html/, /lite/, /{lang}/w/api.php and /instant/.
struct Sources {
    LoopbackServer server;
    // Belongs to this instance, so a new Sources starts with nothing cached, while repeated
    // searches on the same one share their entries.
    WebSearchCache cache;
    std::ostringstream log;
    // Filled in by start(), because the port is unknown before the server is bound. A test that
    // wants other addresses must assign them after start().
    WebSearchEndpoints endpoints;

    // Register the routes before calling this, since the listening thread reads the route table
    // without a lock. The HTML and lite stages append their own /html/ and /lite/ to the bare
    // base. The instant stage asks for the root path, so it gets a prefix to tell it apart.
    void start() {
        server.start();
        endpoints.ddg_html_base = server.base();
        endpoints.ddg_lite_base = server.base();
        endpoints.wikipedia_base_template = server.base() + "/{lang}";
        endpoints.ddg_instant_base = server.base() + "/instant";
        endpoints.timeout = std::chrono::seconds(5);
    }
    // One path serves both Wikipedia requests, the title search and the later fetch of extracts.
    // The status applies to the search alone: with 503 the search fails, but an extracts request
    // would still get 200.
    void wikipedia(const std::string& lang, int status, std::string opensearch, std::string extracts = "{}") {
        server.answer_with("/" + lang + "/w/api.php",
                           [status, opensearch = std::move(opensearch), extracts = std::move(extracts)](
                               const httplib::Request& request, httplib::Response& response) {
                               // The action parameter is the only thing that tells the two
                               // requests apart, as both arrive at the same path.
                               const bool search = request.get_param_value("action") == "opensearch";
                               response.status = search ? status : 200;
                               response.set_content(search ? opensearch : extracts, "application/json");
                           });
    }
    std::expected<WebSearchResult, std::string> search(std::string_view query,
                                                       std::optional<std::uint32_t> limit = std::nullopt) {
        return web_search(query, limit, {endpoints, cache, log});
    }
    // An empty log gives an empty list, and the newline that ends the last message adds no blank
    // entry, so the size equals the number of messages.
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(log.str());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

// The addresses differ on purpose: hits are deduplicated, and repeated ones would shrink the page
// below the count asked for.
std::string many_results_page(int count) {
    std::string page = "<html><body>";
    for (int i = 0; i < count; ++i) {
        page += "<div class=result><a class=result__a href=\"https://example.com/" + std::to_string(i) +
                "\">Hit " + std::to_string(i) + "</a></div>";
    }
    return page + "</body></html>";
}

TEST(WebSearch, BlankQueryAnswersAtOnceWithoutRequests) {
    Sources sources;
    sources.start();
    // U+3000 is the ideographic space, so trimming has to know Unicode white space and not just
    // ASCII.
    auto result = sources.search(" \t\u3000 ");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(to_json(*result).dump(),
              R"({"query":"","backend":"none","total":0,"items":[],"offline":false,"error":"empty query"})");
    // The server records requests before routing, even those without a route, so an empty list
    // proves that nothing was sent.
    EXPECT_TRUE(sources.server.seen().empty());
    EXPECT_EQ(sources.cache.size(), 0u);
}

TEST(WebSearch, HtmlStageAnswersDeduplicatedHitsWithItsHeaders) {
    Sources sources;
    sources.server.answer("/html/", 200, fixture("ddg_html.html"));
    sources.start();
    auto result = sources.search("  rust async/ёж  ");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->query, "rust async/ёж");
    EXPECT_EQ(result->backend, "ddg-html");
    ASSERT_EQ(result->total, 4u);
    std::vector<std::string> urls;
    for (const auto& item : result->items) {
        urls.push_back(item.url);
    }
    // The fragment of the last address survives; deduplication does not rewrite the address that
    // is returned.
    EXPECT_THAT(urls, ElementsAre("https://blog.rust-lang.org/2024/01/async.html",
                                  "https://github.com/tokio-rs/tokio", "https://habr.com/ru/articles/770000/",
                                  "https://stackoverflow.com/q/100#top"));
    EXPECT_FALSE(result->offline);
    EXPECT_FALSE(result->error.has_value());

    const auto seen = sources.server.seen();
    // One request in total: the first stage with hits ends the cascade.
    ASSERT_EQ(seen.size(), 1u);
    // The outer spaces are gone, the inner one is %20, and the slash is escaped as %2F.
    EXPECT_EQ(seen[0].target, "/html/?q=rust%20async%2F%D1%91%D0%B6");
    EXPECT_EQ(seen[0].user_agent, kBrowserAgent);
    EXPECT_EQ(seen[0].accept_language, "en-US,en;q=0.9,ru;q=0.8");
    EXPECT_TRUE(sources.log.str().empty());

    const auto json = to_json(*result);
    EXPECT_EQ(
        json["items"][0].dump(),
        R"({"title":"Async Rust in 2024","url":"https://blog.rust-lang.org/2024/01/async.html",)"
        R"("snippet":"An update on the async Rust work & its roadmap.","source":"general","site_name":"Rust Blog"})");
}

TEST(WebSearch, StagesFallThroughInOrderAndOnlyFailuresAreLogged) {
    // A case gives the status and body of the first three stages; the instant stage always has an
    // answer, so the cascade never runs dry here.
    struct Case {
        std::string name;
        int html_status;
        std::string html_body;
        int lite_status;
        std::string lite_body;
        int wiki_status;
        std::string wiki_body;
        std::string expected_backend;
        // One line for each failed stage, in cascade order. Stages that answered without hits
        // leave no line, so the second case expects none.
        std::vector<std::string> expected_log;
    };
    const std::string empty_wiki = R"(["q",[],[],[]])";
    const std::vector<Case> cases = {
        {"html fails, lite answers",
         503,
         "busy",
         200,
         fixture("ddg_lite.html"),
         200,
         empty_wiki,
         "ddg-lite",
         {"[tarvik] web_search ddg-html failed: ddg-html: HTTP 503 Service Unavailable"}},
        {"html and lite empty, wikipedia answers",
         200,
         std::string(kEmptyHtml),
         200,
         "<html></html>",
         200,
         fixture("opensearch_en.json"),
         "wikipedia",
         {}},
        {"everything before the instant answer fails",
         404,
         "",
         599,
         "",
         500,
         "",
         "ddg-instant",
         {"[tarvik] web_search ddg-html failed: ddg-html: HTTP 404 Not Found",
          "[tarvik] web_search ddg-lite failed: ddg-lite: HTTP 599 <unknown status code>",
          "[tarvik] web_search wikipedia failed: wikipedia[en]: HTTP 500 Internal Server Error"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases ask for "rust", so a shared instance would answer the second one from the
        // cache without touching its sources.
        Sources sources;
        sources.server.answer("/html/", c.html_status, c.html_body);
        sources.server.answer("/lite/", c.lite_status, c.lite_body);
        sources.wikipedia("en", c.wiki_status, c.wiki_body);
        sources.server.answer("/instant/", 200, fixture("instant.json"), "application/json");
        sources.start();
        auto result = sources.search("rust");
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->backend, c.expected_backend);
        EXPECT_GT(result->total, 0u);
        EXPECT_EQ(sources.log_lines(), c.expected_log);
    }
}

TEST(WebSearch, RequestsGoOutInCascadeOrder) {
    Sources sources;
    sources.server.answer("/html/", 200, std::string(kEmptyHtml));
    sources.server.answer("/lite/", 200, std::string(kEmptyHtml));
    // Both editions must be empty here, because a hit in either would end the cascade before the
    // instant stage.
    sources.wikipedia("en", 200, R"(["q",[],[],[]])");
    sources.wikipedia("ru", 200, R"(["q",[],[],[]])");
    sources.server.answer("/instant/", 200, fixture("instant.json"), "application/json");
    sources.start();
    auto result = sources.search("rust язык");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->backend, "ddg-instant");
    // ElementsAre also checks the order. The Russian edition goes before the English one for this
    // mixed query. The page sizes, 5 for Wikipedia and 10 for the instant answer, are independent
    // of the default result limit of 8.
    EXPECT_THAT(
        sources.server.targets(),
        ElementsAre(
            "/html/?q=rust%20%D1%8F%D0%B7%D1%8B%D0%BA", "/lite/?q=rust%20%D1%8F%D0%B7%D1%8B%D0%BA",
            "/ru/w/api.php?action=opensearch&format=json&limit=5&search=rust%20%D1%8F%D0%B7%D1%8B%D0%BA",
            "/en/w/api.php?action=opensearch&format=json&limit=5&search=rust%20%D1%8F%D0%B7%D1%8B%D0%BA",
            "/instant/?q=rust%20%D1%8F%D0%B7%D1%8B%D0%BA&format=json&no_html=1&skip_disambig=1&limit=10"));
    for (const auto& seen : sources.server.seen()) {
        EXPECT_EQ(seen.user_agent, kBrowserAgent);
    }
    EXPECT_EQ(result->items.front().title, "rust язык");  // an empty Heading gives the query
}

// The alphabet of the query picks the editions: Cyrillic alone asks ru, Latin alone asks en, and a
// mix asks ru and then en if ru has no hit. The answer of an edition that should not be asked is
// sometimes a hit, so asking it by mistake would change the backend.
TEST(WebSearch, WikipediaLanguageEditions) {
    struct Case {
        std::string query;
        std::string ru_answer;  // empty: the edition has no hit
        std::string en_answer;
        std::vector<std::string> editions_asked;
        std::string expected_backend;
    };
    const std::string none = R"(["q",[],[],[]])";
    // Both hits carry a description, so no extracts request follows that would list an edition
    // twice below.
    const std::string ru_hit = R"(["q",["Ёж"],["Зверь"],["https://ru.wikipedia.org/wiki/Ёж"]])";
    const std::string en_hit = R"(["q",["Go"],["A language"],["https://en.wikipedia.org/wiki/Go"]])";
    const std::vector<Case> cases = {
        {"ёжик в тумане", none, en_hit, {"ru"}, "ddg-instant"},
        {"ёжик в тумане", ru_hit, en_hit, {"ru"}, "wikipedia"},
        {"go язык", none, en_hit, {"ru", "en"}, "wikipedia"},
        {"golang", none, none, {"en"}, "ddg-instant"},
        {"golang", ru_hit, none, {"en"}, "ddg-instant"},
        {"go ёж", "not json", en_hit, {"ru"}, "ddg-instant"},  // a failed first edition stops the stage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + " / " + c.ru_answer);
        Sources sources;
        // Failing the first two stages brings every case to Wikipedia.
        sources.server.answer("/html/", 500, "");
        sources.server.answer("/lite/", 500, "");
        sources.wikipedia("ru", 200, c.ru_answer);
        sources.wikipedia("en", 200, c.en_answer);
        sources.server.answer("/instant/", 200, fixture("instant.json"), "application/json");
        sources.start();
        auto result = sources.search(c.query);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->backend, c.expected_backend);
        std::vector<std::string> asked;
        for (const auto& target : sources.server.targets()) {
            if (target.find("/w/api.php") != std::string::npos) {
                // The target starts like "/ru/w/api.php", so two characters from index 1 are the
                // language code.
                asked.push_back(target.substr(1, 2));
            }
        }
        EXPECT_EQ(asked, c.editions_asked);
    }
}

TEST(WebSearch, WikipediaSecondEditionFailsSilently) {
    Sources sources;
    sources.server.answer("/html/", 500, "");
    sources.server.answer("/lite/", 500, "");
    sources.wikipedia("ru", 200, R"(["q",[],[],[]])");
    // The first edition answers without hits, so the second is asked and fails. Compare the case
    // above where the first edition itself fails and the stage ends there.
    sources.wikipedia("en", 503, "");
    sources.server.answer("/instant/", 502, "");
    sources.start();
    auto result = sources.search("go язык");
    ASSERT_TRUE(result.has_value());
    // The answer counts as offline even though the Russian edition did reply, with an empty list.
    EXPECT_TRUE(result->offline);
    const auto lines = sources.log_lines();
    // HTML, lite and instant make three lines; a fourth would mean that the failed second edition
    // had been logged.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "[tarvik] web_search ddg-instant failed: ddg-instant: HTTP 502 Bad Gateway");
}

TEST(WebSearch, WikipediaExtractsFillMissingDescriptions) {
    Sources sources;
    sources.server.answer("/html/", 200, std::string(kEmptyHtml));
    sources.server.answer("/lite/", 200, std::string(kEmptyHtml));
    sources.wikipedia("en", 200, fixture("opensearch_en.json"), fixture("extracts_en.json"));
    sources.start();
    auto result = sources.search("rust language");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->backend, "wikipedia");
    ASSERT_EQ(result->items.size(), 2u);
    EXPECT_THAT(result->items[0].snippet, StartsWith("Rust is a general-purpose programming language"));
    EXPECT_EQ(result->items[1].snippet, "Rust is an iron oxide.");
    // Both titles travel in a single request, joined by a bar that is escaped as %7C.
    EXPECT_EQ(sources.server.targets().back(),
              "/en/w/api.php?action=query&prop=extracts&exintro=1&explaintext=1&format=json&titles="
              "Rust%20%28programming%20language%29%7CRust");

    // An extracts answer that is not JSON leaves the hits as they were, silently.
    Sources broken;
    broken.server.answer("/html/", 200, std::string(kEmptyHtml));
    broken.server.answer("/lite/", 200, std::string(kEmptyHtml));
    broken.wikipedia("en", 200, fixture("opensearch_en.json"), "<html>");
    broken.start();
    auto plain = broken.search("rust language");
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->backend, "wikipedia");
    // The hit itself is kept with an empty snippet: extracts are an extra, and losing them must
    // not cost the stage its result.
    EXPECT_EQ(plain->items[0].snippet, "");
    EXPECT_TRUE(broken.log.str().empty());
}

TEST(WebSearch, JsonAndTransportFailuresOfTheApiStages) {
    Sources sources;
    sources.server.answer("/html/", 200, std::string(kEmptyHtml));
    sources.server.answer("/lite/", 200, std::string(kEmptyHtml));
    // Cut off in the middle of an array but sent with status 200, so the failure arises in parsing
    // and not in the transport.
    sources.wikipedia("en", 200, "[\"q\", [");
    sources.server.answer("/instant/", 200, "{\"Abstract\":", "application/json");
    sources.start();
    auto result = sources.search("rust");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->backend, "none");
    const auto lines = sources.log_lines();
    ASSERT_EQ(lines.size(), 2u);
    // Just the prefix is compared, since the parser's own wording follows it. It names the stage,
    // the edition and the kind of failure.
    EXPECT_THAT(lines[0], StartsWith("[tarvik] web_search wikipedia failed: wikipedia[en]: json: "));
    EXPECT_THAT(lines[1], StartsWith("[tarvik] web_search ddg-instant failed: ddg-instant: json: "));
}

TEST(WebSearch, OfflineWhenNoSourceAnswersAndThatIsNotCached) {
    Sources sources;
    sources.start();
    const std::string closed = test::closed_base();
    // Has to come after start(), which would otherwise overwrite these addresses with the live
    // server.
    sources.endpoints = {closed, closed,           closed + "/{lang}",
                         closed, "duckduckgo.com", std::chrono::seconds(5)};
    for (int call = 0; call < 2; ++call) {
        auto result = sources.search("rust");
        // Even with all sources down the call returns a value; the failure is told through offline
        // and error.
        ASSERT_TRUE(result.has_value());
        // The message is pasted in unescaped, so this comparison holds only while it contains no
        // quote or backslash.
        EXPECT_EQ(to_json(*result).dump(),
                  R"({"query":"rust","backend":"none","total":0,"items":[],"offline":true,"error":")" +
                      std::string(kAllSourcesFailed) + "\"}");
    }
    const auto lines = sources.log_lines();
    // Four failed stages per call, two calls. A cached first answer would have left four lines.
    ASSERT_EQ(lines.size(), 8u);  // both calls went out again
    EXPECT_THAT(lines[0], StartsWith("[tarvik] web_search ddg-html failed: ddg-html: "));
    EXPECT_THAT(lines[1], StartsWith("[tarvik] web_search ddg-lite failed: ddg-lite: "));
    EXPECT_THAT(lines[2], StartsWith("[tarvik] web_search wikipedia failed: wikipedia[en]: "));
    EXPECT_THAT(lines[3], StartsWith("[tarvik] web_search ddg-instant failed: ddg-instant: "));
    EXPECT_EQ(sources.cache.size(), 0u);
}

TEST(WebSearch, LimitDefaultsCapsAndZero) {
    Sources sources;
    // More hits than the cap of 20, so the totals below come from the limit and not from the page.
    sources.server.answer("/html/", 200, many_results_page(25));
    sources.start();
    // The rows run in order on one cache, so the sizes build up: 8, 20 and 3 add an entry each,
    // and 0 leaves the size at 3.
    const std::tuple<std::optional<std::uint32_t>, std::uint32_t, std::size_t> cases[] = {
        {std::nullopt, 8, 1}, {50, 20, 2}, {3, 3, 3}, {0, 0, 3}};
    for (const auto& [limit, total, cache_size] : cases) {
        auto result = sources.search("many", limit);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->backend, "ddg-html");
        EXPECT_EQ(result->total, total);
        EXPECT_EQ(result->items.size(), total);
        EXPECT_EQ(sources.cache.size(), cache_size);  // a limit of 0 is never cached
    }
    // Lower-casing covers letters outside ASCII, and ß stays as it is; full case folding would
    // turn it into ss.
    EXPECT_EQ(web_search_cache_key("Ёлка Straße", 20), "ёлка straße:20");
}

TEST(WebSearch, CacheServesTheSameQueryInAnyCaseButNotAnotherLimit) {
    Sources sources;
    sources.server.answer("/html/", 200, fixture("ddg_html.html"));
    sources.start();
    auto first = sources.search("Rust ÄSYNC");
    ASSERT_TRUE(first.has_value());
    auto again = sources.search("  rust äsync ");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *first);
    // A cached answer keeps the spelling of whoever asked first, not that of the current caller.
    EXPECT_EQ(again->query, "Rust ÄSYNC");
    EXPECT_EQ(sources.server.seen().size(), 1u);

    auto other_limit = sources.search("rust äsync", 2);
    ASSERT_TRUE(other_limit.has_value());
    EXPECT_EQ(other_limit->total, 2u);
    // The limit is part of the key, so a smaller one is fetched again and not cut out of the
    // cached answer.
    EXPECT_EQ(sources.server.seen().size(), 2u);
    // An explicit 8 is the default limit, so it shares the first entry.
    ASSERT_TRUE(sources.search("RUST äsync", 8).has_value());
    EXPECT_EQ(sources.server.seen().size(), 2u);
}

TEST(WebSearchCache, FreshForSixtyWholeSecondsAndEvictsTheOldest) {
    using namespace std::chrono_literals;
    WebSearchCache cache;
    // Times are passed in by hand, so expiry is tested without sleeping.
    const auto t0 = WebSearchCache::Clock::time_point{} + 1h;
    const WebSearchResult result{"q",   "ddg-html", 1, {{"t", "https://e.org", "", "general", "Web"}},
                                 false, {}};
    cache.insert("q:8", t0, result);
    // Age is measured in whole seconds: 59,999 ms counts as 59 and is fresh, while exactly 60 s is
    // stale.
    EXPECT_TRUE(cache.lookup("q:8", t0 + 59999ms).has_value());
    EXPECT_FALSE(cache.lookup("q:8", t0 + 60s).has_value());
    EXPECT_FALSE(cache.lookup("q:9", t0).has_value());

    // Insertion times one nanosecond apart give a strict order of age, with "k1" the oldest after
    // "q:8".
    for (int i = 1; i < 32; ++i) {
        cache.insert("k" + std::to_string(i), t0 + std::chrono::nanoseconds(i), result);
    }
    // One entry plus 31 new ones: the stale lookup of "q:8" above reported a miss but did not
    // remove the entry.
    EXPECT_EQ(cache.size(), 32u);
    cache.insert("new", t0 + 1s, result);  // the oldest ("q:8") goes
    EXPECT_EQ(cache.size(), 32u);
    // At one second old the entry would still be fresh, so its absence is due to eviction and not
    // to expiry.
    EXPECT_FALSE(cache.lookup("q:8", t0 + 1s).has_value());
    EXPECT_TRUE(cache.lookup("k1", t0 + 1s).has_value());
    // Replacing a key of a full cache still evicts the oldest first.
    cache.insert("new", t0 + 2s, result);
    // "k1" is evicted and "new" is replaced in place, so 32 drops to 31. The lookup just before
    // did not save "k1", as age counts from insertion and not from use.
    EXPECT_EQ(cache.size(), 31u);
    EXPECT_FALSE(cache.lookup("k1", t0 + 2s).has_value());
}

TEST(WebSearchEndpoints, EnvironmentOverridesEachBase) {
    // An empty lookup function is allowed and yields the public addresses.
    const auto defaults = web_search_endpoints({});
    EXPECT_EQ(defaults.ddg_html_base, "https://html.duckduckgo.com");
    EXPECT_EQ(defaults.wikipedia_base_template, "https://{lang}.wikipedia.org");
    // Answers for three of the bases and returns nothing for the lite one, which shows that they
    // are overridden independently.
    const auto moved = web_search_endpoints([](std::string_view name) -> std::optional<std::string> {
        if (name == "TARVIK_DDG_HTML_URL") {
            return "http://mirror/ddg//";
        }
        if (name == "TARVIK_WIKIPEDIA_URL") {
            return "http://wiki.mirror/{lang}";
        }
        if (name == "TARVIK_DDG_INSTANT_URL") {
            return std::string("\xff");  // not UTF-8: ignored
        }
        return std::nullopt;
    });
    // Both trailing slashes are removed, so that appending a path cannot produce a double slash.
    EXPECT_EQ(moved.ddg_html_base, "http://mirror/ddg");
    EXPECT_EQ(moved.ddg_lite_base, "https://lite.duckduckgo.com");
    // The placeholder has to survive the override, because the language is filled in later for
    // each edition.
    EXPECT_EQ(moved.wikipedia_base_template, "http://wiki.mirror/{lang}");
    EXPECT_EQ(moved.ddg_instant_base, "https://api.duckduckgo.com");
}

}  // namespace
}  // namespace tarvik::knowledge
