#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvik::core {

// One unit of UTF-8 text: a well-formed code point, or a single ill-formed byte (code_point is then 0).
// Well-formed means what Unicode allows: shortest form, no surrogates, nothing above U+10FFFF.
struct Utf8Unit {
    char32_t code_point;
    std::size_t length;
    bool well_formed;
};

// The unit starting at `pos` (< text.size()).
Utf8Unit decode_utf8(std::string_view text, std::size_t pos) noexcept;

// The unit ending just before `end` (> 0): well-formed only when a whole code point ends there.
Utf8Unit decode_utf8_before(std::string_view text, std::size_t end) noexcept;

// Code points of UTF-8 text, counted as the bytes that are not continuation bytes (10xxxxxx).
// On ill-formed input every stray lead or ASCII byte counts as one, so the count never fails.
std::size_t count_code_points(std::string_view text) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// Byte length of the unit starting at `pos`: a well-formed code point, or 1 for an ill-formed byte.
std::size_t unit_length(std::string_view text, std::size_t pos) noexcept;

// The prefix holding the first `n` code points (counted as count_code_points counts them).
std::string_view first_code_points(std::string_view text, std::size_t n) noexcept;

// Replaces every ill-formed byte with U+FFFD so the text can be written as JSON.
std::string to_valid_utf8(std::string_view text);

}  // namespace tarvik::core
