/*
 * Builds percent-encoded text in one pass, byte by byte, so multi-byte characters need no decoding
 * and ill-formed UTF-8 is encoded like other bytes.
 */
#include "core/url.hpp"

namespace tarvik::core {

namespace {

bool is_unreserved(unsigned char byte) noexcept {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Worst case, every byte becomes three characters.
    out.reserve(text.size() * 3);
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and the shift below would
        // index before kHex.
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            // High nibble first: 0xC3 gives 'C' then '3', so "%C3".
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

}  // namespace tarvik::core
