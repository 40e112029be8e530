/*
 * Converts bytes to Base64 and back through a 24-bit number that holds either three bytes or four
 * 6-bit digits. The decoding table is computed from the encoding alphabet at compile time, so the
 * two directions cannot drift apart. Decoding gives either the complete result or nothing.
 */
#include "core/base64.hpp"

#include <array>

namespace tarvik::core {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet: 'A' maps to 0 and '/' to 63. The other bytes, '=' among them, keep -1,
// which the decoder takes as a refusal.
constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    }
    return values;
}
constexpr std::array<std::int8_t, 256> kValues = make_values();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.resize((bytes.size() + 2) / 3 * 4);
    char* to = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, to += 4) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        to[0] = kAlphabet[n >> 18];
        to[1] = kAlphabet[(n >> 12) & 63];
        to[2] = kAlphabet[(n >> 6) & 63];
        to[3] = kAlphabet[n & 63];
    }
    // One byte left over becomes two digits and "==", two become three digits and "=". The byte
    // 0x4D gives n = 0x4D0000, digits 19 and 16, hence "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t n =
            (std::uint32_t{bytes[i]} << 16) | (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        to[0] = kAlphabet[n >> 18];
        to[1] = kAlphabet[(n >> 12) & 63];
        to[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        to[3] = '=';
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // A '=' stands for a zero digit only within the padding counted at the end; anywhere
            // else the table yields -1 and the whole text is refused.
            const bool pad = c == '=' && i + k >= text.size() - padding;
            const std::int8_t v = pad ? 0 : kValues[static_cast<unsigned char>(c)];
            if (v < 0) {
                return std::nullopt;
            }
            n = (n << 6) | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    // Padding digits produced zero bytes that were never in the data: "TQ==" decodes to 4D 00 00,
    // and dropping two leaves 4D.
    out.resize(out.size() - padding);
    return out;
}

}  // namespace tarvik::core
