/*
 * Sorts addresses into the page's own and those meant for the desktop, and builds the headers of
 * served files.
 */
#include "platform/web_page.hpp"

namespace tarvik::platform {

bool is_page_address(std::string_view uri) {
    return uri.starts_with(kPageOrigin);
}

std::optional<std::string> page_asset_path(std::string_view uri) {
    if (!is_page_address(uri)) {
        return std::nullopt;
    }
    // The origin's final slash is kept as the start of the path: a.js?v=1 after the origin gives
    // /a.js.
    std::string_view path = uri.substr(kPageOrigin.size() - 1);
    // Without ? or # the search gives npos, and substr keeps the whole path.
    path = path.substr(0, path.find_first_of("?#"));
    return std::string(path);
}

bool opens_outside(std::string_view uri) {
    return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:") ||
           uri.starts_with("tel:");
}

std::vector<std::pair<std::string, std::string>> asset_headers(const Asset& asset,
                                                               std::string_view content_security_policy) {
    return {{"Content-Type", asset.mime_type},
            {"Content-Security-Policy", std::string(content_security_policy)},
            {"X-Content-Type-Options", "nosniff"}};
}

}  // namespace tarvik::platform
