#pragma once

#include <string>
#include <string_view>

namespace tarvik::core {

// Full Unicode lower-case mapping with the root locale (İ becomes i̇, final sigma is handled).
// Ill-formed UTF-8 bytes are copied through unchanged, so this never fails.
std::string to_lower(std::string_view text);

// The Unicode White_Space property (25 code points), not the C library's isspace.
bool is_white_space(char32_t code_point) noexcept;

std::string_view trim_white_space(std::string_view text) noexcept;
std::string_view trim_leading_white_space(std::string_view text) noexcept;
bool is_blank(std::string_view text) noexcept;

}  // namespace tarvik::core
