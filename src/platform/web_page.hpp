#pragma once

// The panel's own page: the origin it is served under, which addresses belong to it, which ones go to
// the desktop's handler instead, and the headers its files are served with. Both web-view hosts use
// these, so the page sees the same origin and policy everywhere.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace tarvik::platform {

inline constexpr std::string_view kPageOrigin = "app://localhost/";

// True for an address of our page (the origin followed by a path).
bool is_page_address(std::string_view uri);

// The asset path ("/index.html") an address of our page asks for, without query or fragment; nothing for
// any other address.
std::optional<std::string> page_asset_path(std::string_view uri);

// Ordinary addresses a link may hand to the desktop's default handler.
bool opens_outside(std::string_view uri);

// The response headers of a served file: its type, the page's Content-Security-Policy and no sniffing.
std::vector<std::pair<std::string, std::string>> asset_headers(const Asset& asset,
                                                               std::string_view content_security_policy);

}  // namespace tarvik::platform
