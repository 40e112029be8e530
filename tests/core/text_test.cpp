/*
 * Checks the text helpers on UTF-8 input: lower-casing, white space and trimming, code point
 * counting, validation and repair, and XML entity decoding. Most cases pair an input with its
 * exact output, and ill-formed bytes recur because each helper has its own rule for them:
 * lower-casing and trimming keep them, while repair replaces them.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/xml_text.hpp"

namespace tarvik::core {
namespace {

struct LowerCase {
    std::string input;
    std::string expected;
};

TEST(ToLower, UsesFullUnicodeMapping) {
    const LowerCase cases[] = {
        {"", ""},
        {"Hello, World 42", "hello, world 42"},
        {"Напиши ФУНКЦИЮ", "напиши функцию"},
        {"ЁЖИК", "ёжик"},
        {"İ", "i\xCC\x87"},              // dotted capital I becomes i + combining dot above
        {"ΟΔΟΣ", "οδος"},                // final sigma
        {"ΟΔΟΣ'. ΣΑ Σ", "οδος'. σα σ"},  // final past an apostrophe; not before a letter, nor alone
        {"Α\xCC\x81Σ\xCC\x81", "α\xCC\x81ς\xCC\x81"},  // combining marks are looked past on both sides
        {"ΑΣ\xFF", "ας\xFF"},                          // an ill-formed byte ends the word like the text's end
        {"Straße MIXED Текст", "straße mixed текст"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
    }
}

TEST(ToLower, KeepsIllFormedBytes) {
    // 0xC3 opens a two-byte sequence but "(" cannot continue it, so it and 0xFF are both
    // ill-formed; the letters around them must still be lowered.
    const std::string broken = "AB\xFF\xC3(Щ";
    const std::string lowered = to_lower(broken);
    EXPECT_NE(lowered.find("ab"), std::string::npos);
    EXPECT_NE(lowered.find("щ"), std::string::npos);
    // Equal counts show that no bad byte was dropped or merged.
    EXPECT_EQ(count_code_points(lowered), count_code_points(broken));
}

TEST(WhiteSpace, IsTheUnicodeProperty) {
    for (char32_t cp : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u1680', U'\u2000',
                        U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
        EXPECT_TRUE(is_white_space(cp)) << static_cast<unsigned>(cp);
    }
    // U+200B and U+FEFF look blank but lack the White_Space property, so trimming must leave them
    // alone.
    for (char32_t cp : {U'a', U'\u200B', U'\uFEFF', U'_', U'\0'}) {
        EXPECT_FALSE(is_white_space(cp)) << static_cast<unsigned>(cp);
    }
}

TEST(Trim, RemovesUnicodeWhiteSpaceOnBothSides) {
    EXPECT_EQ(trim_white_space("\u3000\u00A0 rust \t\n"), "rust");
    EXPECT_EQ(trim_white_space(" \u2003 "), "");
    EXPECT_EQ(trim_leading_white_space("  a b  "), "a b  ");
    // An ill-formed byte is not white space, so it stops the trimming and protects the blanks
    // inside.
    EXPECT_EQ(trim_white_space("\xFF x \xFF"), "\xFF x \xFF");
    EXPECT_TRUE(is_blank(" \t\u00A0"));
    EXPECT_FALSE(is_blank(" .\t"));
}

TEST(Utf8, CountsCodePointsNotBytes) {
    EXPECT_EQ(count_code_points(""), 0U);
    EXPECT_EQ(count_code_points("Привет"), 6U);
    // Six Cyrillic letters of two bytes each make 12 bytes, against the 6 code points counted
    // above.
    EXPECT_EQ(std::string("Привет").size(), 12U);
    EXPECT_EQ(count_code_points("a😀b"), 3U);
    EXPECT_EQ(first_code_points("Привет мир", 6), "Привет");
    // A limit beyond the end returns the whole text.
    EXPECT_EQ(first_code_points("abc", 10), "abc");
    EXPECT_EQ(first_code_points("abc", 0), "");
}

TEST(Utf8, ValidatesAndRepairs) {
    EXPECT_TRUE(is_valid_utf8("Привет 😀"));
    // The text ends after a lead byte whose continuation is missing.
    EXPECT_FALSE(is_valid_utf8("a\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_EQ(to_valid_utf8("a\xFFz"), "a\uFFFDz");
    EXPECT_EQ(to_valid_utf8("ок"), "ок");
}

TEST(DecodeXmlEntities, ResolvesReferencesAndKeepsEverythingElse) {
    // Decimal 1055 and hexadecimal 41F name the same letter, and the x may be in either case.
    // Zero, a surrogate and a number past U+10FFFF become U+FFFD, while unknown names, references
    // without digits or semicolon, and the twenty-digit number, too large for 64 bits, stay as
    // written.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Fish &amp; Chips", "Fish & Chips"},
        {"&lt;b&gt; &quot;q&quot; &apos;a&apos;", "<b> \"q\" 'a'"},
        {"&#1055;&#x440;&#X438;", "\u041f\u0440\u0438"},
        {"&#x1F999;", "\U0001F999"},
        {"&#0; &#xD800; &#x110000;", "\uFFFD \uFFFD \uFFFD"},
        {"AT&T &nbsp; &#; &#xZZ; &amp &", "AT&T &nbsp; &#; &#xZZ; &amp &"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"", ""},
    };
    for (const auto& [text, decoded] : cases) {
        EXPECT_EQ(decode_xml_entities(text), decoded) << text;
    }
}

}  // namespace
}  // namespace tarvik::core
