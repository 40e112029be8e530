#pragma once

#include <span>
#include <string_view>

// The Unicode data behind unicode_tables, written by unicode_table_generator from ICU when the program is
// built (see cmake/TarvikUnicodeTables.cmake).
namespace tarvik::core::unicode_table_data {

struct Range {
    char32_t first;
    char32_t last;
};

struct LowerMapping {
    char32_t code_point;
    std::string_view lower;  // UTF-8, one code point or more (İ becomes i and a combining dot)
};

// Each table is sorted by code point; the ranges do not overlap.
extern const std::span<const Range> white_space;
extern const std::span<const Range> changes_when_lowercased;
extern const std::span<const Range> cased;
extern const std::span<const Range> case_ignorable;
// Every code point whose full lower-case mapping without context is not itself.
extern const std::span<const LowerMapping> lower;

}  // namespace tarvik::core::unicode_table_data
