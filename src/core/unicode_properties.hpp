#pragma once

#include <string>
#include <string_view>

// What the Unicode text functions need from a character database. Linux asks the system's ICU
// (unicode_properties_icu.cpp); Windows has no ICU and uses tables generated from the same ICU when the
// program is built (unicode_properties_tables.cpp).
namespace tarvik::core::unicode_properties {

bool is_white_space(char32_t code_point) noexcept;

bool changes_when_lowercased(char32_t code_point) noexcept;

// The full lower-case mapping of the whole text with the root locale, context included (final sigma);
// ill-formed bytes are copied through.
std::string full_lower(std::string_view text);

}  // namespace tarvik::core::unicode_properties
