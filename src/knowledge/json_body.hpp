#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tarvik::knowledge {

// Outside services' answers are read as any JSON reader would: a repeated key keeps its last value
// (core::parse_json_strict is for our own files). The error is the reader's own text.
std::expected<core::Json, std::string> parse_json_body(std::string_view body);

}  // namespace tarvik::knowledge
