/*
 * Answers the three Unicode property questions by forwarding each to the lookups over generated
 * tables in unicode_tables, so no state is kept here.
 */
#include "core/unicode_properties.hpp"
#include "core/unicode_tables.hpp"

namespace tarvik::core::unicode_properties {

bool is_white_space(char32_t code_point) noexcept {
    return unicode_tables::is_white_space(code_point);
}

bool changes_when_lowercased(char32_t code_point) noexcept {
    return unicode_tables::changes_when_lowercased(code_point);
}

std::string full_lower(std::string_view text) {
    return unicode_tables::to_lower(text);
}

}  // namespace tarvik::core::unicode_properties
