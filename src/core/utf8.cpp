/*
 * Decodes, checks and repairs UTF-8, with decode_utf8 as the single judge of what is well formed.
 * An ill-formed unit has length 1, so loops that step by unit length move forward on any input and
 * try again at the next byte. Counting and cutting by code points skip decoding and look only at
 * which bytes are continuation bytes, which keeps the two in agreement. Positions are not checked
 * here; callers must keep within the stated ranges.
 */
#include "core/utf8.hpp"

#include <algorithm>

namespace tarvik::core {

namespace {

bool is_continuation(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

constexpr Utf8Unit ill_formed{0, 1, false};

}  // namespace

Utf8Unit decode_utf8(std::string_view text, std::size_t pos) noexcept {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80U) {
        return {lead, 1, true};
    }
    // The lead byte gives the length, and for E0, ED, F0 and F4 a narrower range of the second byte: that
    // is what rules out overlong forms, surrogates and code points past U+10FFFF.
    std::size_t length = 0;
    char32_t code_point = 0;
    unsigned low = 0x80U;
    unsigned high = 0xBFU;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        code_point = lead & 0x1FU;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        code_point = lead & 0x0FU;
        // E0 followed by less than A0 would encode a value below U+0800, which fits in two bytes.
        low = lead == 0xE0U ? 0xA0U : low;
        // ED A0 80 would be U+D800, the first surrogate.
        high = lead == 0xEDU ? 0x9FU : high;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        code_point = lead & 0x07U;
        low = lead == 0xF0U ? 0x90U : low;
        // F4 90 80 80 would be U+110000, just past the last code point.
        high = lead == 0xF4U ? 0x8FU : high;
    } else {
        return ill_formed;
    }
    if (text.size() - pos < length) {
        return ill_formed;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (byte < low || byte > high) {
            return ill_formed;
        }
        // The narrower range applies to the second byte alone.
        low = 0x80U;
        high = 0xBFU;
        // Each continuation byte adds six bits: D0 96 gives 0x10 shifted left by six, plus 0x16,
        // which is U+0416.
        code_point = (code_point << 6U) | (byte & 0x3FU);
    }
    return {code_point, length, true};
}

Utf8Unit decode_utf8_before(std::string_view text, std::size_t end) noexcept {
    // No sequence is longer than four bytes, and the limit by end keeps the walk inside the text.
    const std::size_t longest = std::min<std::size_t>(end, 4);
    for (std::size_t back = 1; back <= longest; ++back) {
        if (!is_continuation(text[end - back])) {
            const Utf8Unit unit = decode_utf8(text, end - back);
            // The lengths must agree. For "a" followed by a stray 0x80, the walk finds "a" two
            // bytes back with length 1, so the last byte is ill-formed. An end that cuts through a
            // longer character fails the same way.
            return unit.well_formed && unit.length == back ? unit : ill_formed;
        }
    }
    return ill_formed;
}

std::size_t count_code_points(std::string_view text) noexcept {
    std::size_t n = 0;
    for (char c : text) {
        n += is_continuation(c) ? 0U : 1U;
    }
    return n;
}

std::size_t unit_length(std::string_view text, std::size_t pos) noexcept {
    return decode_utf8(text, pos).length;
}

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Unit unit = decode_utf8(text, i);
        if (!unit.well_formed) {
            return false;
        }
        i += unit.length;
    }
    return true;
}

std::string_view first_code_points(std::string_view text, std::size_t n) noexcept {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation(text[i])) {
            // The cut waits for the start of the next code point, so the continuation bytes of the
            // last one kept stay with it.
            if (seen == n) {
                return text.substr(0, i);
            }
            ++seen;
        }
    }
    return text;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Unit unit = decode_utf8(text, i);
        if (!unit.well_formed) {
            // A sequence cut short gives one replacement per byte: E2 82 at the end of the text
            // becomes two. Each replacement takes three bytes, so the result can outgrow the
            // reserved size.
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(i, unit.length));
        }
        i += unit.length;
    }
    return out;
}

}  // namespace tarvik::core
