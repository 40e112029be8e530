#include "core/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
// ICU's UTF-8 macros cast in C style inside their expansion.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <unicode/utf8.h>

namespace tarvik::core {

namespace {

// Lower-cases text made of ASCII, basic Cyrillic and code points that lower-casing leaves alone, in place;
// any other code point (Σ with its final form, İ, ...) or an ill-formed byte returns false and the caller
// hands the whole text to ICU. For such text the full mapping is this one-to-one table that keeps every
// byte length, and prompts are nearly always such text: ICU's string mapping costs several times more.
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
        UChar32 cp = 0;
        U8_NEXT(bytes, i, length, cp);
        if (cp < 0 || u_hasBinaryProperty(cp, UCHAR_CHANGES_WHEN_LOWERCASED) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string to_lower(std::string_view text) {
    std::string out(text);
    if (lower_common_scripts_in_place(out)) {
        return out;
    }
    out.clear();
    out.reserve(text.size() + text.size() / 8);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                              nullptr, status);
    if (U_FAILURE(status)) {
        // Only a resource failure can land here; the text as given is the safest thing to match on.
        return std::string(text);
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
