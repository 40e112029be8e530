#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tarvik::agent {

struct LaunchResult {
    std::optional<std::uint32_t> pid;  // only for a program started directly
    std::string kind;                  // "exe", "lnk" or "shell-url"
};

core::Json to_json(const LaunchResult& result);

// An address with a scheme goes to its default handler, a menu shortcut file is started through the
// desktop, anything else that exists is run as a program. No shell ever sees the path or address.
std::expected<LaunchResult, std::string> launch_app(std::string_view path);

// A web or mail address to its default handler; a handler that cannot be found or started is an error.
std::expected<void, std::string> open_url(std::string_view url);

}  // namespace tarvik::agent
