#include "knowledge/endpoints.hpp"

#include "core/utf8.hpp"

namespace tarvik::knowledge {
namespace {

std::string strip_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// A set variable replaces the default; an empty one too (it then fails like an unreachable service,
// which tells the user more than silently using the public host).
void override_base(const EnvLookup& env, std::string_view name, std::string& base) {
    if (!env) {
        return;
    }
    if (auto value = env(name); value && core::is_valid_utf8(*value)) {
        base = strip_trailing_slashes(std::move(*value));
    }
}

}  // namespace

WebSearchEndpoints web_search_endpoints(const EnvLookup& env) {
    WebSearchEndpoints endpoints;
    override_base(env, "TARVIK_DDG_HTML_URL", endpoints.ddg_html_base);
    override_base(env, "TARVIK_DDG_LITE_URL", endpoints.ddg_lite_base);
    override_base(env, "TARVIK_WIKIPEDIA_URL", endpoints.wikipedia_base_template);
    override_base(env, "TARVIK_DDG_INSTANT_URL", endpoints.ddg_instant_base);
    return endpoints;
}

YoutubeEndpoints youtube_endpoints(const EnvLookup& env) {
    YoutubeEndpoints endpoints;
    override_base(env, "TARVIK_YOUTUBE_URL", endpoints.web_base);
    return endpoints;
}

HabrEndpoints habr_endpoints(const EnvLookup& env) {
    HabrEndpoints endpoints;
    override_base(env, "HABR_SEARCH_URL", endpoints.base);
    return endpoints;
}

}  // namespace tarvik::knowledge
