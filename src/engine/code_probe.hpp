#pragma once

#include <chrono>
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

// libtree-sitter 0.20 frees memory it does not own once its parse stack reaches 65,535 entries, which
// 65,535 one-byte tokens such as "(", "!" or "<" reach without any nesting a bracket count could see. A
// text of at most half that many bytes cannot get there, and real prompts and source files are shorter.
inline constexpr std::size_t kMaxParseBytes = 32 * 1024;

// Valid code parses at megabytes a second, but the library's error recovery is quadratic on some
// texts (32 KiB of "'" takes seconds as TypeScript), so a parse is abandoned after this long. Only
// text that is mostly syntax errors comes near it (the library may run up to a second past it, see
// library_timeout).
inline constexpr std::chrono::milliseconds kParseTimeLimit{500};

// One time allowance shared by the several parses of one question (a routing check, a language guess).
class ParseDeadline {
  public:
    explicit ParseDeadline(std::chrono::microseconds allowance = kParseTimeLimit)
        : end_(std::chrono::steady_clock::now() + allowance) {}
    std::chrono::microseconds remaining() const;

  private:
    std::chrono::steady_clock::time_point end_;
};

// Each thread keeps one parser per language and reuses it; parsers are never shared between threads.
// Text over kMaxParseBytes is refused unparsed, and a parse still running at the deadline is abandoned;
// both are errors.
ParseResult parse_rust(std::string_view source, const ParseDeadline& deadline = ParseDeadline());
ParseResult parse_typescript(std::string_view source, const ParseDeadline& deadline = ParseDeadline());

// The language argument is compared lower-cased ("rs", "tsx", "mjs", ...); absent or unknown means
// guessing from the text.
ParseResult parse_code(std::string_view source, std::optional<std::string_view> language);

core::Json to_json(const ParseReport& report);

}  // namespace tarvik::engine
