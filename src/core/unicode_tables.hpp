#pragma once

#include <string>
#include <string_view>

// The Unicode properties and the lower-case mapping the text functions use, answered from tables
// generated from ICU at build time: the Windows build has no ICU to ask at run time.
namespace tarvik::core::unicode_tables {

bool is_white_space(char32_t code_point) noexcept;

bool changes_when_lowercased(char32_t code_point) noexcept;

// What decides whether a capital sigma is final (Unicode's Cased and Case_Ignorable).
bool is_cased(char32_t code_point) noexcept;
bool is_case_ignorable(char32_t code_point) noexcept;

// The full lower-case mapping with the root locale, as ICU's: one code point may become several, and a
// capital sigma becomes the final form when a cased letter comes before it and none after it (letters that
// are case-ignorable, such as apostrophes and combining marks, are looked past). Ill-formed bytes are
// copied through and count as the edge of the text.
std::string to_lower(std::string_view text);

}  // namespace tarvik::core::unicode_tables
