#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarvik::platform {

// Hands an address (http, https, mailto, tel, a file path) to the desktop's default handler and
// returns without waiting for it.
std::expected<void, std::string> open_with_default_handler(std::string_view target);

}  // namespace tarvik::platform
