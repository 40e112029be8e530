#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tarvik::engine {

enum class ParseLanguage { Rust, TypeScript, JavaScript, Unknown };

std::string_view language_name(ParseLanguage language) noexcept;

// What the tree-sitter walk found in one piece of source text.
struct ParseReport {
    ParseLanguage language = ParseLanguage::Unknown;
    bool has_function = false;
    bool has_class = false;  // never set for Rust
    bool has_struct_or_interface = false;
    bool has_imports = false;
    std::vector<std::string> function_names;
    std::uint64_t line_count = 0;
    std::uint64_t char_count = 0;
    float ast_complexity = 0.0F;  // syntax-tree nodes per line
    bool parse_error = false;

    bool operator==(const ParseReport&) const = default;
};

using ParseResult = std::expected<ParseReport, std::string>;

// Each thread keeps one parser per language and reuses it; parsers are never shared between threads.
ParseResult parse_rust(std::string_view source);
ParseResult parse_typescript(std::string_view source);

// The language argument is compared lower-cased ("rs", "tsx", "mjs", ...); absent or unknown means
// guessing from the text.
ParseResult parse_code(std::string_view source, std::optional<std::string_view> language);

core::Json to_json(const ParseReport& report);

}  // namespace tarvik::engine
