// Result pages from the network go through the HTML parser and our link and text rules; nothing a page
// holds may crash the panel or put ill-formed UTF-8 into an answer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"
#include "knowledge/web_search_pages.hpp"

namespace {

void check(const std::vector<tarvik::knowledge::WebSearchItem>& hits) {
    for (const auto& hit : hits) {
        if (hit.title.empty() || hit.url.empty() || !tarvik::core::is_valid_utf8(hit.title) ||
            !tarvik::core::is_valid_utf8(hit.url) || !tarvik::core::is_valid_utf8(hit.snippet)) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    check(tarvik::knowledge::parse_ddg_html_page(page, "duckduckgo.com"));
    check(tarvik::knowledge::parse_ddg_lite_page(page, "duckduckgo.com"));
    return 0;
}
