#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>

#include "core/unicode_properties.hpp"

namespace tarvik::core::unicode_properties {

bool is_white_space(char32_t code_point) noexcept {
    return u_isUWhiteSpace(static_cast<UChar32>(code_point)) != 0;
}

bool changes_when_lowercased(char32_t code_point) noexcept {
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_CHANGES_WHEN_LOWERCASED) != 0;
}

std::string full_lower(std::string_view text) {
    std::string out;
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

}  // namespace tarvik::core::unicode_properties
