#include "core/utf8.hpp"

// ICU's UTF-8 macros cast in C style inside their expansion.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <unicode/utf8.h>

namespace tarvik::core {

namespace {

bool is_continuation(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U;
}

struct Unit {
    UChar32 code_point;  // negative for an ill-formed byte
    std::size_t length;
};

Unit decode(std::string_view text, std::size_t pos) noexcept {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto i = static_cast<int32_t>(pos);
    UChar32 cp = 0;
    U8_NEXT(bytes, i, static_cast<int32_t>(text.size()), cp);
    if (cp < 0) {
        return {cp, 1};
    }
    return {cp, static_cast<std::size_t>(i) - pos};
}

}  // namespace

std::size_t count_code_points(std::string_view text) noexcept {
    std::size_t n = 0;
    for (char c : text) {
        n += is_continuation(c) ? 0U : 1U;
    }
    return n;
}

std::size_t unit_length(std::string_view text, std::size_t pos) noexcept {
    return decode(text, pos).length;
}

bool is_valid_utf8(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const Unit unit = decode(text, i);
        if (unit.code_point < 0) {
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
        const Unit unit = decode(text, i);
        if (unit.code_point < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(text.substr(i, unit.length));
        }
        i += unit.length;
    }
    return out;
}

}  // namespace tarvik::core
