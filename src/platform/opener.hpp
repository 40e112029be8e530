#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarvik::platform {

// Hands an address (http, https, mailto, tel, a file path) to the desktop's default handler. It waits
// a moment for the hand-over itself, so a desktop with no handler for the address is reported, but
// never for the handler.
std::expected<void, std::string> open_with_default_handler(std::string_view target);

}  // namespace tarvik::platform
