#include "core/unicode.hpp"

#include <cstdint>

#include "core/unicode_properties.hpp"
#include "core/utf8.hpp"

namespace tarvik::core {

namespace {

// Lower-cases text made of ASCII, basic Cyrillic and code points that lower-casing leaves alone, in place;
// any other code point (Σ with its final form, İ, ...) or an ill-formed byte returns false and the caller
// hands the whole text to the full mapping. For such text the full mapping is this one-to-one table that
// keeps every byte length, and prompts are nearly always such text: the full mapping costs several times
// more.
bool lower_common_scripts_in_place(std::string& text) {
    auto* bytes = reinterpret_cast<uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80U) {
            if (lead >= 'A' && lead <= 'Z') {
                bytes[i] = static_cast<uint8_t>(lead + ('a' - 'A'));
            }
            ++i;
            continue;
        }
        if ((lead == 0xD0U || lead == 0xD1U) && i + 1 < length) {
            const uint8_t second = bytes[i + 1];
            if (lead == 0xD0U && second >= 0x80U && second <= 0x8FU) {  // Ѐ..Џ -> ѐ..џ
                bytes[i] = 0xD1U;
                bytes[i + 1] = static_cast<uint8_t>(second + 0x10U);
                i += 2;
                continue;
            }
            if (lead == 0xD0U && second >= 0x90U && second <= 0x9FU) {  // А..П -> а..п
                bytes[i + 1] = static_cast<uint8_t>(second + 0x20U);
                i += 2;
                continue;
            }
            if (lead == 0xD0U && second >= 0xA0U && second <= 0xAFU) {  // Р..Я -> р..я
                bytes[i] = 0xD1U;
                bytes[i + 1] = static_cast<uint8_t>(second - 0x20U);
                i += 2;
                continue;
            }
            if ((lead == 0xD0U && second >= 0xB0U && second <= 0xBFU) ||
                (lead == 0xD1U && second >= 0x80U && second <= 0x9FU)) {  // а..я, ѐ..џ
                i += 2;
                continue;
            }
        }
        const Utf8Unit unit = decode_utf8(text, static_cast<std::size_t>(i));
        if (!unit.well_formed || unicode_properties::changes_when_lowercased(unit.code_point)) {
            return false;
        }
        i += static_cast<int32_t>(unit.length);
    }
    return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
    std::string out(text);
    if (lower_common_scripts_in_place(out)) {
        return out;
    }
    return unicode_properties::full_lower(text);
}

bool is_white_space(char32_t code_point) noexcept {
    return unicode_properties::is_white_space(code_point);
}

std::string_view trim_leading_white_space(std::string_view text) noexcept {
    std::size_t start = 0;
    while (start < text.size()) {
        const Utf8Unit unit = decode_utf8(text, start);
        if (!unit.well_formed || !is_white_space(unit.code_point)) {
            break;
        }
        start += unit.length;
    }
    return text.substr(start);
}

std::string_view trim_white_space(std::string_view text) noexcept {
    text = trim_leading_white_space(text);
    std::size_t end = text.size();
    while (end > 0) {
        const Utf8Unit unit = decode_utf8_before(text, end);
        if (!unit.well_formed || !is_white_space(unit.code_point)) {
            break;
        }
        end -= unit.length;
    }
    return text.substr(0, end);
}

bool is_blank(std::string_view text) noexcept {
    return trim_leading_white_space(text).empty();
}

}  // namespace tarvik::core
