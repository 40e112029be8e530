/*
 * Turns the JSON reader's own exceptions into an error value, so callers test a result instead of
 * catching.
 */
#include "knowledge/json_body.hpp"

namespace tarvik::knowledge {

std::expected<core::Json, std::string> parse_json_body(std::string_view body) {
    try {
        return core::Json::parse(body);
    } catch (const core::Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace tarvik::knowledge
