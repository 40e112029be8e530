#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/uchar.h>
// ICU's UTF-8 macros cast in C style inside their expansion.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#include <unicode/utf8.h>

#include "core/unicode.hpp"
#include "core/unicode_tables.hpp"
#include "core/utf8.hpp"

// ICU is the reference: the Linux build asks it at run time, the Windows build answers from tables generated
// from it, and both decode UTF-8 themselves.
namespace tarvik::core {
namespace {

std::string icu_lower(const std::string& text) {
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text), sink, nullptr, status);
    return out;
}

std::string encode(UChar32 cp) {
    uint8_t encoded[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(encoded, n, cp);
    return {reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(n)};
}

// to_lower maps common scripts itself; every code point, alone and between letters that take the fast
// path, must come out exactly as ICU's full mapping has it.
TEST(ToLower, AgreesWithIcuOnEveryCodePoint) {
    for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
        if (U_IS_SURROGATE(cp)) {
            continue;
        }
        const std::string text = "ZЯ" + encode(cp) + "Ёq";
        ASSERT_EQ(to_lower(text), icu_lower(text)) << "U+" << std::hex << cp;
    }
}

TEST(UnicodeTables, LowerCaseAsIcuDoesForEveryCodePoint) {
    for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
        if (U_IS_SURROGATE(cp)) {
            continue;
        }
        const std::string text = "Q" + encode(cp) + "Ж";
        ASSERT_EQ(unicode_tables::to_lower(text), icu_lower(text)) << "U+" << std::hex << cp;
    }
}

// Whether a sigma is final depends on its neighbours being cased, case-ignorable (looked past), both (ICU
// looks past them) or neither, on each side; the tables' classes themselves are checked for every code
// point below.
TEST(UnicodeTables, FinalSigmaAsIcuDecidesIt) {
    const std::string neighbours[] = {"A",
                                      "\xC7\x85" /* titlecase Dz */,
                                      "\xC3\x9F" /* sharp s */,
                                      "'",
                                      "\xCC\x81" /* combining acute */,
                                      "\xC2\xAD" /* soft hyphen */,
                                      "\xCA\xB0" /* modifier h: cased and ignorable */,
                                      "\xCD\x85" /* ypogegrammeni: cased and ignorable */,
                                      " ",
                                      "1",
                                      "\xE4\xB8\xAD" /* CJK */,
                                      "\xFF",
                                      "\x80"};
    for (const std::string& c : neighbours) {
        for (const std::string& text : {c + "Σ", "A" + c + "Σ", c + c + "Σ", "AΣ" + c, "AΣ" + c + "A",
                                        "AΣ" + c + c, c + "Σ" + c, "A" + c + "Σ" + c + "a"}) {
            EXPECT_EQ(unicode_tables::to_lower(text), icu_lower(text)) << testing::PrintToString(text);
        }
    }
}

TEST(UnicodeTables, LowerCaseCopiesIllFormedBytesAsIcuDoes) {
    for (const std::string text :
         {"AB\xFF\xC3(Щ", "AΣ\x80", "A\x80Σ", "A\xE2\x80Σ", "AΣ\xE2\x80", "\xCE", "Σ\xA3",
          "A\xF0\x9F\x98\x80\x80Σ", "ÀΣ\xED\xA0\x80", "AΣ\xF4\x90\x80\x80"}) {
        EXPECT_EQ(unicode_tables::to_lower(text), icu_lower(text)) << text;
    }
}

TEST(UnicodeTables, PropertiesAreIcusForEveryCodePoint) {
    for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
        const auto c = static_cast<char32_t>(cp);
        ASSERT_EQ(unicode_tables::is_white_space(c), u_isUWhiteSpace(cp) != 0) << "U+" << std::hex << cp;
        ASSERT_EQ(unicode_tables::changes_when_lowercased(c),
                  u_hasBinaryProperty(cp, UCHAR_CHANGES_WHEN_LOWERCASED) != 0)
            << "U+" << std::hex << cp;
        ASSERT_EQ(unicode_tables::is_cased(c), u_hasBinaryProperty(cp, UCHAR_CASED) != 0)
            << "U+" << std::hex << cp;
        ASSERT_EQ(unicode_tables::is_case_ignorable(c), u_hasBinaryProperty(cp, UCHAR_CASE_IGNORABLE) != 0)
            << "U+" << std::hex << cp;
    }
}

void expect_decodes_as_icu(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t next = 0;
    UChar32 cp = 0;
    U8_NEXT(bytes, next, length, cp);
    const Utf8Unit forward = decode_utf8(text, 0);
    ASSERT_EQ(forward.well_formed, cp >= 0) << testing::PrintToString(text);
    if (forward.well_formed) {
        ASSERT_EQ(forward.code_point, static_cast<char32_t>(cp));
        ASSERT_EQ(forward.length, static_cast<std::size_t>(next));
    }
    int32_t previous = length;
    U8_PREV(bytes, 0, previous, cp);
    const Utf8Unit backward = decode_utf8_before(text, text.size());
    ASSERT_EQ(backward.well_formed, cp >= 0) << testing::PrintToString(text);
    if (backward.well_formed) {
        ASSERT_EQ(backward.code_point, static_cast<char32_t>(cp));
        ASSERT_EQ(backward.length, static_cast<std::size_t>(length - previous));
    }
}

// Every sequence of one or two bytes; three- and four-byte ones after the lead bytes that start them (and a
// few that do not), with every second byte and the last ones on the edges of the continuation range.
TEST(Utf8, DecodesAsIcuDoes) {
    std::vector<unsigned> leads{0x41U, 0x80U, 0xC2U, 0xDFU, 0xF5U, 0xFFU};
    for (unsigned lead = 0xE0U; lead <= 0xF4U; ++lead) {
        leads.push_back(lead);
    }
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        expect_decodes_as_icu(std::string{static_cast<char>(b0)});
        for (unsigned b1 = 0; b1 < 256; ++b1) {
            expect_decodes_as_icu(std::string{static_cast<char>(b0), static_cast<char>(b1)});
        }
    }
    const auto byte = [](unsigned b) { return static_cast<char>(b); };
    for (const unsigned b0 : leads) {
        for (unsigned b1 = 0; b1 < 256; ++b1) {
            for (unsigned b2 = 0; b2 < 256; ++b2) {
                expect_decodes_as_icu({byte(b0), byte(b1), byte(b2)});
            }
            for (const unsigned b2 : {0x7FU, 0x80U, 0xBFU, 0xC0U}) {
                for (const unsigned b3 : {0x7FU, 0x80U, 0x9AU, 0xBFU, 0xC0U}) {
                    expect_decodes_as_icu({byte(b0), byte(b1), byte(b2), byte(b3)});
                }
            }
        }
    }
}

}  // namespace
}  // namespace tarvik::core
