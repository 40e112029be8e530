/*
 * Answers property questions by binary search in the generated tables and lower-cases UTF-8 text
 * one unit at a time. The property functions share one range search, while to_lower decodes each
 * unit and then copies it, maps it through the table or picks the final sigma. Only the sigma
 * depends on context, so only there does the code look backwards and forwards from the current
 * position. The tables are constant and must stay sorted for the searches to hold.
 */
#include "core/unicode_tables.hpp"

#include <algorithm>
#include <iterator>
#include <span>

#include "core/unicode_table_data.hpp"
#include "core/utf8.hpp"

namespace tarvik::core::unicode_tables {

namespace data = unicode_table_data;

namespace {

constexpr char32_t capital_sigma = 0x03A3;
constexpr std::string_view final_small_sigma = "\xCF\x82";

// upper_bound finds the first range that starts after the code point, so only the range before it
// can hold it. With ranges 9..13 and 32..32, both 11 and 16 lead back to 9..13; 11 is inside and
// 16 is past its end. When nothing precedes, the first test also keeps std::prev off the
// beginning.
bool contains(std::span<const data::Range> ranges, char32_t code_point) noexcept {
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), code_point,
                         [](char32_t cp, const data::Range& range) { return cp < range.first; });
    return after != ranges.begin() && code_point <= std::prev(after)->last;
}

// The first code point that is not case-ignorable decides whether a cased letter is there.
bool cased_letter_before(std::string_view text, std::size_t end) noexcept {
    while (end > 0) {
        const Utf8Unit unit = decode_utf8_before(text, end);
        if (!unit.well_formed) {
            return false;
        }
        if (!is_case_ignorable(unit.code_point)) {
            return is_cased(unit.code_point);
        }
        end -= unit.length;
    }
    return false;
}

// Mirrors cased_letter_before. A start equal to the text's size is allowed and gives false, which
// is how a sigma at the very end becomes final.
bool cased_letter_after(std::string_view text, std::size_t start) noexcept {
    while (start < text.size()) {
        const Utf8Unit unit = decode_utf8(text, start);
        if (!unit.well_formed) {
            return false;
        }
        if (!is_case_ignorable(unit.code_point)) {
            return is_cased(unit.code_point);
        }
        start += unit.length;
    }
    return false;
}

// The result views either a table entry or the caller's text, so it must not outlive that text.
std::string_view lower_of(char32_t code_point, std::string_view as_written) noexcept {
    const auto found = std::lower_bound(
        data::lower.begin(), data::lower.end(), code_point,
        [](const data::LowerMapping& mapping, char32_t cp) { return mapping.code_point < cp; });
    // lower_bound may land on a later code point, hence the equality test.
    return found != data::lower.end() && found->code_point == code_point ? found->lower : as_written;
}

}  // namespace

bool is_white_space(char32_t code_point) noexcept {
    return contains(data::white_space, code_point);
}

bool changes_when_lowercased(char32_t code_point) noexcept {
    return contains(data::changes_when_lowercased, code_point);
}

bool is_cased(char32_t code_point) noexcept {
    return contains(data::cased, code_point);
}

bool is_case_ignorable(char32_t code_point) noexcept {
    return contains(data::case_ignorable, code_point);
}

std::string to_lower(std::string_view text) {
    std::string out;
    // Leaves some room for growth: İ takes two bytes and its mapping three.
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t pos = 0; pos < text.size();) {
        const Utf8Unit unit = decode_utf8(text, pos);
        const std::string_view as_written = text.substr(pos, unit.length);
        if (!unit.well_formed) {
            out += as_written;
        } else if (unit.code_point == capital_sigma && cased_letter_before(text, pos) &&
                   !cased_letter_after(text, pos + unit.length)) {
            // ΟΔΟΣ ends in ς this way, while a Σ standing alone has no letter before it and takes
            // σ from the table.
            out += final_small_sigma;
        } else {
            out += lower_of(unit.code_point, as_written);
        }
        pos += unit.length;
    }
    return out;
}

}  // namespace tarvik::core::unicode_tables
