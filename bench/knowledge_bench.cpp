// The web-search answer served from the cache, and the extraction of a full-size result page.

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "knowledge/web_search.hpp"
#include "knowledge/web_search_pages.hpp"

namespace {

using namespace tarvik;

std::string read_fixture(const std::string& name) {
    std::ifstream in(std::string(TARVIK_SOURCE_DIR) + "/tests/knowledge/fixtures/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A page the size of a real DuckDuckGo HTML answer (about 60 KB), made of the fixture's result blocks.
std::string sixty_kb_page() {
    const std::string fixture = read_fixture("ddg_html.html");
    const std::size_t start = fixture.find("<div class=\"result ");
    const std::size_t end = fixture.rfind("</div>\n</body>");
    const std::string blocks = fixture.substr(start, end - start);
    std::string page = fixture.substr(0, start);
    while (page.size() < 60 * 1024) {
        page += blocks;
    }
    return page + fixture.substr(end);
}

// The command's whole path for a repeated query: trimming, key, lookup and copy, and the JSON answer.
void cached_web_search(benchmark::State& state) {
    knowledge::WebSearchEndpoints endpoints;
    endpoints.ddg_html_base = endpoints.ddg_lite_base = endpoints.ddg_instant_base = "http://127.0.0.1:1";
    endpoints.wikipedia_base_template = "http://127.0.0.1:1/{lang}";
    knowledge::WebSearchCache& cache = knowledge::process_web_search_cache();
    auto hits = knowledge::parse_ddg_html_page(read_fixture("ddg_html.html"), "duckduckgo.com");
    while (hits.size() < 8) {
        hits.push_back(hits.front());
    }
    const knowledge::WebSearchResult stored{"Rust async", "ddg-html", 8, hits, false, std::nullopt};
    cache.insert(knowledge::web_search_cache_key("Rust async", 8), knowledge::WebSearchCache::Clock::now(),
                 stored);
    std::ostringstream log;
    for (auto _ : state) {
        auto result = knowledge::web_search("  RUST ASYNC ", std::nullopt, {endpoints, cache, log});
        auto json = knowledge::to_json(*result);
        benchmark::DoNotOptimize(json);
    }
    if (!log.str().empty()) {
        state.SkipWithError("the cache missed");
    }
}
BENCHMARK(cached_web_search)->Unit(benchmark::kMicrosecond);

void html_page_extraction(benchmark::State& state) {
    const std::string page = sixty_kb_page();
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = knowledge::parse_ddg_html_page(page, "duckduckgo.com").size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["page_kb"] = static_cast<double>(page.size()) / 1024.0;
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(html_page_extraction)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
