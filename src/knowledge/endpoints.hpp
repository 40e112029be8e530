#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::knowledge {

// Reads one environment variable (the shell hands in the process environment, tests a table).
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Every outside address of `web_search`. The defaults are the public services; each base can be moved
// (tests point them at loopback, users behind a mirror elsewhere). Bases carry no trailing "/".
struct WebSearchEndpoints {
    std::string ddg_html_base = "https://html.duckduckgo.com";  // + "/html/?q="
    std::string ddg_lite_base = "https://lite.duckduckgo.com";  // + "/lite/?q="
    // "{lang}" becomes "en" or "ru": the language edition is the first label of the API host.
    std::string wikipedia_base_template = "https://{lang}.wikipedia.org";  // + "/w/api.php?..."
    std::string ddg_instant_base = "https://api.duckduckgo.com";           // + "/?q="
    // Result links that still point into the search engine itself are not hits.
    std::string ddg_own_domain = "duckduckgo.com";
    std::chrono::milliseconds timeout{15000};
};

// The video site as `youtube_latest` sees it.
struct YoutubeEndpoints {
    std::string web_base = "https://www.youtube.com";  // feeds, search page and built watch addresses
    std::string main_domain = "youtube.com";           // addresses the user pastes, and the help text
    std::string short_domain = "youtu.be";
    std::string info_url = "https://github.com/tarvik";  // named in the User-Agent
    std::chrono::milliseconds timeout{10000};
};

// The Habr companion service.
struct HabrEndpoints {
    std::string base = "http://127.0.0.1:3000";
    std::chrono::milliseconds timeout{20000};
};

// Environment overrides: TARVIK_DDG_HTML_URL, TARVIK_DDG_LITE_URL, TARVIK_WIKIPEDIA_URL (a template with
// "{lang}"), TARVIK_DDG_INSTANT_URL; TARVIK_YOUTUBE_URL; HABR_SEARCH_URL. Unset or non-UTF-8 values keep
// the default.
WebSearchEndpoints web_search_endpoints(const EnvLookup& env);
YoutubeEndpoints youtube_endpoints(const EnvLookup& env);
HabrEndpoints habr_endpoints(const EnvLookup& env);

}  // namespace tarvik::knowledge
