/*
 * Resolves XML character references in one pass from left to right. decode_xml_entities copies the
 * text between ampersands, passes what stands between an ampersand and the next semicolon to
 * referenced, and encodes the character found with append_utf8. The output is not scanned again,
 * so "&amp;lt;" becomes "&lt;" and not "<".
 */
#include "core/xml_text.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

namespace tarvik::core {

namespace {

using std::string_view_literals::operator""sv;

// Names are matched exactly, case included.
constexpr std::array kNamed = {std::pair{"amp"sv, '&'}, std::pair{"lt"sv, '<'}, std::pair{"gt"sv, '>'},
                               std::pair{"quot"sv, '"'}, std::pair{"apos"sv, '\''}};
// "&#x10FFFF;" is the longest reference that can name a character.
constexpr std::size_t kLongestReference = 10;

void append_utf8(std::string& out, char32_t cp) {
    // This has to come before the length is chosen, as the branches below assume a valid code
    // point. U+20AC, for example, takes the three-byte branch and becomes E2 82 AC.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = 0xFFFD;
    }
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The character a reference body ("amp", "#38", "#x26") names, if it is one.
std::optional<char32_t> referenced(std::string_view body) {
    for (const auto& [name, c] : kNamed) {
        if (body == name) {
            return static_cast<char32_t>(c);
        }
    }
    // The size test also guards the read of body[1] below.
    if (body.size() < 2 || body[0] != '#') {
        return std::nullopt;
    }
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    // The caller passes at most nine characters, so there are no more than seven hexadecimal or
    // eight decimal digits and the value fits in 32 bits.
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    // All digits must be consumed, so "#38a" is refused, as is "#x" with nothing after it.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    // Zero and surrogates still count as references here; append_utf8 turns them into U+FFFD.
    return static_cast<char32_t>(value);
}

}  // namespace

std::string decode_xml_entities(std::string_view text) {
    std::string out;
    // Enough for the whole result, since no reference is shorter than the UTF-8 it turns into.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t amp = text.find('&', pos);
        out.append(text.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos));
        if (amp == std::string_view::npos) {
            break;
        }
        const std::size_t semicolon = text.find(';', amp + 1);
        const std::optional<char32_t> c =
            semicolon == std::string_view::npos || semicolon - amp > kLongestReference
                ? std::nullopt
                : referenced(text.substr(amp + 1, semicolon - amp - 1));
        if (c) {
            append_utf8(out, *c);
            pos = semicolon + 1;
        } else {
            // Only the ampersand is consumed, so a reference further on is still found: in
            // "&x&lt;" the body "x&lt" is refused, then "&lt;" is resolved on its own.
            out.push_back('&');
            pos = amp + 1;
        }
    }
    return out;
}

}  // namespace tarvik::core
