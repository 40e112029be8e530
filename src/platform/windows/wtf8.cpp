/*
 * Converts file names between UTF-16 and WTF-8 by hand, because a lone surrogate has to survive
 * the trip in both directions. narrow_name() joins surrogate pairs into code points and encodes
 * them through append_utf8(); widen_name() decodes, checks each sequence and splits large code
 * points into pairs again.
 */
#include <cstdint>

#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

// Surrogates are not refused here, which is what makes the output WTF-8: 0xD800 takes the
// three-byte branch and becomes ED A0 80.
void append_utf8(std::uint32_t code_point, std::string& out) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_lead(std::uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_trail(std::uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::string narrow_name(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const std::uint32_t unit = utf16[i];
        if (is_lead(unit) && i + 1 < utf16.size() && is_trail(utf16[i + 1])) {
            // A pair carries ten bits in each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600. The extra ++i steps over the trail unit.
            append_utf8(0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00), out);
            ++i;
        } else {
            append_utf8(unit, out);  // a lone surrogate too
        }
    }
    return out;
}

std::wstring widen_name(std::string_view wtf8) {
    std::wstring out;
    out.reserve(wtf8.size());
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(wtf8[i]); };
    for (std::size_t i = 0; i < wtf8.size();) {
        const std::uint8_t first = byte(i);
        // 80..BF cannot start a sequence, C0 and C1 could only start overlong ones, and F5 upwards
        // would pass U+10FFFF; all of these get length 0, meaning invalid.
        std::size_t length = first < 0x80                     ? 1
                             : first >= 0xC2 && first <= 0xDF ? 2
                             : first >= 0xE0 && first <= 0xEF ? 3
                             : first >= 0xF0 && first <= 0xF4 ? 4
                                                              : 0;
        std::uint32_t code_point = length == 1   ? first
                                   : length == 2 ? first & 0x1F
                                   : length == 3 ? first & 0x0F
                                                 : first & 0x07;
        for (std::size_t k = 1; k < length; ++k) {
            // The bounds test comes first, so a sequence cut off by the end of the input is never
            // read past it.
            if (i + k >= wtf8.size() || (byte(i + k) & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            code_point = (code_point << 6) | (byte(i + k) & 0x3F);
        }
        // Overlong forms and values past U+10FFFF are not text; surrogates are, here.
        const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by length: E0 80 80 decodes to 0, below the 0x800 that three bytes
        // must reach, and is refused.
        if (length == 0 || code_point < smallest[length] || code_point > 0x10FFFF) {
            out += L'\xFFFD';
            // Only one byte is skipped, so a valid character after a broken lead is kept: E2 41
            // gives U+FFFD and then "A".
            ++i;
            continue;
        }
        if (code_point >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((code_point - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(code_point);
        }
        i += length;
    }
    return out;
}

}  // namespace tarvik::platform
