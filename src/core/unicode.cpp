#include "core/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
// ICU's UTF-8 macros cast in C style inside their expansion.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <unicode/utf8.h>

namespace tarvik::core {

namespace {

bool is_ascii(std::string_view text) noexcept {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80U) {
            return false;
        }
    }
    return true;
}

std::string ascii_to_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
    // Most prompts are plain ASCII; ICU's full mapping gives the same bytes for them.
    if (is_ascii(text)) {
        return ascii_to_lower(text);
    }
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) {
        // Only a resource failure can land here; matching on the original text is the safest fallback.
        return ascii_to_lower(text);
    }
    return out;
}

bool is_white_space(char32_t code_point) noexcept {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

std::string_view trim_leading_white_space(std::string_view text) noexcept {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t next = i;
        UChar32 cp = 0;
        U8_NEXT(bytes, next, length, cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) {
            break;
        }
        i = next;
    }
    return text.substr(static_cast<std::size_t>(i));
}

std::string_view trim_white_space(std::string_view text) noexcept {
    text = trim_leading_white_space(text);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto end = static_cast<int32_t>(text.size());
    while (end > 0) {
        int32_t prev = end;
        UChar32 cp = 0;
        U8_PREV(bytes, 0, prev, cp);
        if (cp < 0 || !u_isUWhiteSpace(cp)) {
            break;
        }
        end = prev;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

bool is_blank(std::string_view text) noexcept {
    return trim_leading_white_space(text).empty();
}

}  // namespace tarvik::core
