#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform {

// Reads one environment variable; tests hand in a table instead of the process environment so that
// folder resolution can point at a temporary directory.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

EnvLookup process_environment();

}  // namespace tarvik::platform
