/*
 * Parses Rust or TypeScript text with tree-sitter and reduces the syntax tree to a small report of
 * flags, names and counts. A language hint, or a guess from the text, picks a grammar;
 * parse_with_grammar then checks the size and the time left, borrows a parser from a pool shared
 * by all threads, parses, walks the tree once and hands the parser back. A refused or timed-out
 * parse comes back as error text, while source with syntax errors still gives a report, with
 * parse_error set.
 */
#include "engine/code_probe.hpp"

#include <tree_sitter/api.h>

#include <array>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/needle_set.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "engine/tree_sitter_grammars.hpp"

namespace tarvik::engine {

namespace {

using std::string_view_literals::operator""sv;

// The only way this library returns no tree is running out of time.
constexpr std::string_view kOutOfTimeMessage =
    "tree-sitter returned no syntax tree: the parse ran out of time";

// Kinds are compared as whole strings and the walk visits anonymous tokens too, so a bare
// `function` keyword token matches here as well. Such a token has no children and therefore adds
// no name.
constexpr std::array kFunctionKinds = {"function_item"sv,  "function_declaration"sv, "function_expression"sv,
                                       "arrow_function"sv, "method_definition"sv,    "function"sv};
constexpr std::array kClassKinds = {"class_declaration"sv, "class"sv};
// These kinds only raise has_struct_or_interface; walk collects no names for them.
constexpr std::array kStructOrInterfaceKinds = {
    "struct_item"sv,           "impl_item"sv, "trait_item"sv, "type_item"sv, "interface_declaration"sv,
    "type_alias_declaration"sv};
// Exports count as imports here, so a module that only exports still gets has_imports.
constexpr std::array kImportKinds = {"use_declaration"sv, "import_statement"sv, "export_statement"sv};
// The order within this list does not matter: collect_name takes the first matching child in
// source order.
constexpr std::array kFunctionNameFallbackKinds = {"identifier"sv, "type_identifier"sv,
                                                   "property_identifier"sv};
constexpr std::array kClassNameFallbackKinds = {"identifier"sv, "type_identifier"sv};

template <std::size_t N>
bool is_one_of(std::string_view kind, const std::array<std::string_view, N>& kinds) noexcept {
    for (std::string_view k : kinds) {
        if (k == kind) {
            return true;
        }
    }
    return false;
}

// The deleters tie the C handles to unique_ptr, so every early return below releases its parser or
// tree.
struct ParserDeleter {
    void operator()(TSParser* parser) const noexcept { ts_parser_delete(parser); }
};
struct TreeDeleter {
    void operator()(TSTree* tree) const noexcept { ts_tree_delete(tree); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;
using TreePtr = std::unique_ptr<TSTree, TreeDeleter>;

// Creating a parser and loading a grammar is cheap but not free, and a decision may parse several times,
// so parsers are kept for the next parse: as many per grammar as parses ran at the same time. The idle ones
// wait in one shared pool rather than in thread_local slots, since mingw-w64 destroys a thread_local object
// after the thread's storage for it has been freed.
class ParserPool {
  public:
    // Moves an idle parser out of the pool, or returns null when none is waiting and the caller
    // must build one. The lock covers just this hand-over; the parse runs outside it, on a parser
    // that no other thread can reach.
    ParserPtr take(ParseLanguage language) {
        const std::lock_guard lock(mutex_);
        // operator[] creates an empty list the first time a language is seen, so no setup per
        // language is needed.
        std::vector<ParserPtr>& idle = idle_[language];
        if (idle.empty()) {
            return nullptr;
        }
        ParserPtr parser = std::move(idle.back());
        idle.pop_back();
        return parser;
    }

    // The parser must be finished or reset by now, since the next taker starts a new parse on it
    // straight away. It must also go back under the language it was taken for.
    void give_back(ParseLanguage language, ParserPtr parser) {
        const std::lock_guard lock(mutex_);
        idle_[language].push_back(std::move(parser));
    }

  private:
    std::mutex mutex_;
    std::map<ParseLanguage, std::vector<ParserPtr>> idle_;
};

// A function-local static is built on first use, and the language guarantees that this happens
// once even when several threads arrive together.
ParserPool& parser_pool() {
    static ParserPool pool;
    return pool;
}

// Returns a view into source, so it is valid only as long as the caller's text. The range check
// must come first: substr throws when the start lies past the end, and an exception leaving this
// noexcept function would end the program.
std::string_view node_text(TSNode node, std::string_view source) noexcept {
    const std::uint32_t start = ts_node_start_byte(node);
    const std::uint32_t end = ts_node_end_byte(node);
    if (start > end || end > source.size()) {
        return {};
    }
    return source.substr(start, end - start);
}

// Appends at most one name for a node. The grammar's "name" field is preferred, as in `fn add()`
// giving "add"; if it is absent, empty or not valid UTF-8, the first direct child of a fallback
// kind is used. A node with neither adds nothing, so has_function can be true while function_names
// is empty.
template <std::size_t N>
void collect_name(TSNode node, std::string_view source, const std::array<std::string_view, N>& fallback_kinds,
                  std::vector<std::string>& names) {
    // The 4 is the length of "name"; the C function takes a length, not a terminated string.
    const TSNode name = ts_node_child_by_field_name(node, "name", 4);
    if (!ts_node_is_null(name)) {
        const std::string_view text = node_text(name, source);
        if (!text.empty() && core::is_valid_utf8(text)) {
            names.emplace_back(text);
            return;
        }
    }
    const std::uint32_t count = ts_node_child_count(node);
    for (std::uint32_t i = 0; i < count; ++i) {
        const TSNode child = ts_node_child(node, i);
        if (is_one_of(ts_node_type(child), fallback_kinds)) {
            names.emplace_back(node_text(child, source));
            return;
        }
    }
}

// Pre-order over every node, named or anonymous. The cursor keeps the walk iterative, so a deeply
// nested input cannot exhaust the stack.
std::uint64_t walk(TSNode root, std::string_view source, ParseReport& report) {
    // Every visited node is counted, whatever its kind, because the total feeds ast_complexity.
    // Names are appended in visiting order, an outer function before the ones nested in it, and
    // repeats are kept.
    std::uint64_t nodes = 0;
    TSTreeCursor cursor = ts_tree_cursor_new(root);
    for (;;) {
        const TSNode node = ts_tree_cursor_current_node(&cursor);
        ++nodes;
        const std::string_view kind = ts_node_type(node);
        if (is_one_of(kind, kFunctionKinds)) {
            report.has_function = true;
            collect_name(node, source, kFunctionNameFallbackKinds, report.function_names);
        } else if (is_one_of(kind, kClassKinds)) {
            report.has_class = true;
            collect_name(node, source, kClassNameFallbackKinds, report.function_names);
        } else if (is_one_of(kind, kStructOrInterfaceKinds)) {
            report.has_struct_or_interface = true;
        } else if (is_one_of(kind, kImportKinds)) {
            report.has_imports = true;
        }
        // Go down first; only a node without children falls through to the search for a sibling.
        if (ts_tree_cursor_goto_first_child(&cursor)) {
            continue;
        }
        // Climb until some ancestor has a next sibling. For a root A with children B and C, where
        // B holds D, the order is A, B, D, then up to B and across to C. When there is no parent
        // left the cursor is back at the root, the walk is complete, and the cursor's own memory
        // must be freed.
        while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
            if (!ts_tree_cursor_goto_parent(&cursor)) {
                ts_tree_cursor_delete(&cursor);
                return nodes;
            }
        }
    }
}

// Counts line feeds, plus one for a last line without one: "a\nb" gives 2, "a\n" gives 1 and an
// empty text gives 0.
std::uint64_t count_lines(std::string_view text) noexcept {
    std::uint64_t lines = 0;
    for (char c : text) {
        lines += c == '\n' ? 1U : 0U;
    }
    if (!text.empty() && text.back() != '\n') {
        ++lines;
    }
    return lines;
}

// libtree-sitter 0.20 adds a limit's part below a second to the clock's nanoseconds without carrying
// into the seconds, so a limit whose end falls past the next second boundary ends at that boundary
// instead, cutting ordinary parses short at random. Such a limit is handed over in whole seconds,
// which the library adds correctly: never shorter than asked, at most a second longer.
std::uint64_t library_timeout(std::chrono::microseconds limit) {
    using std::chrono::microseconds;
    using std::chrono::nanoseconds;
    using std::chrono::seconds;
    // Between our reading of the clock and the library's.
    constexpr nanoseconds kClockSkew = std::chrono::milliseconds(10);
    // This must read the same clock as the library's deadline, since the decision depends on how
    // far the current second has advanced.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const nanoseconds below_second = limit - std::chrono::duration_cast<seconds>(limit);
    // With a limit of 500 ms and the clock 300 ms into its second, 300 + 500 + 10 is below 1000,
    // so 500000 microseconds are passed on unchanged. At 600 ms the sum is 1110, and the limit
    // becomes 0 whole seconds plus one, 1000000 microseconds.
    if (nanoseconds(now.tv_nsec) + below_second + kClockSkew < seconds(1)) {
        return static_cast<std::uint64_t>(limit.count());
    }
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<microseconds>(std::chrono::duration_cast<seconds>(limit) + seconds(1))
            .count());
}

// Setting the language fails when the grammar was generated for an ABI version outside the range
// this library accepts; the message names both, and the unused parser is freed on return.
std::expected<ParserPtr, std::string> new_parser(const Grammar& grammar) {
    ParserPtr parser(ts_parser_new());
    const TSLanguage* language = grammar.language();
    if (!ts_parser_set_language(parser.get(), language)) {
        return std::unexpected("set_language(" + std::string(grammar.name) +
                               "): incompatible language version " +
                               std::to_string(ts_language_version(language)) + ", expected " +
                               std::to_string(TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) + " to " +
                               std::to_string(TREE_SITTER_LANGUAGE_VERSION));
    }
    return parser;
}

}  // namespace

// There is no default label, so a compiler can warn when a new enumerator is not handled.
std::string_view language_name(ParseLanguage language) noexcept {
    switch (language) {
        case ParseLanguage::Rust:
            return "Rust";
        case ParseLanguage::TypeScript:
            return "TypeScript";
        case ParseLanguage::JavaScript:
            return "JavaScript";
        case ParseLanguage::Unknown:
            break;
    }
    return "Unknown";
}

// Negative once the deadline has passed. The cast truncates toward zero, so less than a
// microsecond left reads as 0, which parse_with_grammar also treats as out of time.
std::chrono::microseconds ParseDeadline::remaining() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(end_ - std::chrono::steady_clock::now());
}

ParseResult parse_with_grammar(const Grammar& grammar, std::string_view source,
                               const ParseDeadline& deadline) {
    // Checked before any parser is touched. It also guarantees that the size fits the 32-bit
    // length passed to the library below.
    if (source.size() > kMaxParseBytes) {
        return std::unexpected("source too large to parse: " + std::to_string(source.size()) +
                               " bytes, the limit is " + std::to_string(kMaxParseBytes));
    }
    const std::chrono::microseconds time_limit = deadline.remaining();
    // The library reads a limit of zero as none at all.
    if (time_limit <= std::chrono::microseconds::zero()) {
        return std::unexpected(std::string(kOutOfTimeMessage));
    }
    ParserPtr parser = parser_pool().take(grammar.id);
    // The pool is keyed by grammar id alone, so the language pointer is compared too. A parser set
    // to a different language is replaced, and the assignment below frees it.
    if (!parser || ts_parser_language(parser.get()) != grammar.language()) {
        auto fresh = new_parser(grammar);
        if (!fresh) {
            return std::unexpected(fresh.error());
        }
        parser = std::move(*fresh);
    }

    // A pooled parser keeps the limit of its previous parse, so it has to be set anew each time.
    ts_parser_set_timeout_micros(parser.get(), library_timeout(time_limit));
    const TreePtr tree(ts_parser_parse_string(parser.get(), nullptr, source.data(),
                                              static_cast<std::uint32_t>(source.size())));
    if (!tree) {
        // A parser that gave up keeps its half-done state until it is reset.
        ts_parser_reset(parser.get());
        parser_pool().give_back(grammar.id, std::move(parser));
        return std::unexpected(std::string(kOutOfTimeMessage));
    }

    ParseReport report;
    report.language = grammar.id;
    const TSNode root = ts_tree_root_node(tree.get());
    const std::uint64_t nodes = walk(root, source, report);
    report.line_count = count_lines(source);
    report.char_count = core::count_code_points(source);
    // An empty text has no lines but still has a root node, so the division is skipped. Otherwise
    // 30 nodes over 3 lines give 10.0.
    report.ast_complexity =
        report.line_count == 0 ? 0.0F : static_cast<float>(nodes) / static_cast<float>(report.line_count);
    // True if there is a syntax error anywhere in the tree, not just at the root.
    report.parse_error = ts_node_has_error(root);
    if (grammar.id == ParseLanguage::Rust) {
        report.has_class = false;
    }
    parser_pool().give_back(grammar.id, std::move(parser));
    return report;
}

ParseResult parse_rust(std::string_view source, const ParseDeadline& deadline) {
    return parse_with_grammar(kRustGrammar, source, deadline);
}

ParseResult parse_typescript(std::string_view source, const ParseDeadline& deadline) {
    return parse_with_grammar(kTypeScriptGrammar, source, deadline);
}

namespace {

// Trailing spaces are part of the words. The Rust list is tried first, so text such as `const fn
// size()` goes to Rust although "const " is also in the TypeScript list.
constexpr std::array kRustWords = {"fn "sv, "impl "sv, "use std::"sv, "let mut "sv, "pub fn"sv};
constexpr std::array kTypeScriptWords = {"function "sv, "const "sv,  "interface "sv, "type "sv,
                                         ": React."sv,  "import "sv, "export "sv};

// A word hit settles the language at once, and that parse's result is returned even if it has
// syntax errors. Without a hit both grammars are tried under one deadline, so the second gets only
// the time the first left over.
ParseResult guess_and_parse(std::string_view source) {
    static const core::NeedleSet rust_words(kRustWords);
    static const core::NeedleSet typescript_words(kTypeScriptWords);
    if (rust_words.found_in(source)) {
        return parse_rust(source);
    }
    if (typescript_words.found_in(source)) {
        return parse_typescript(source);
    }
    const ParseDeadline deadline;
    ParseResult rust = parse_rust(source, deadline);
    // A clean parse is not enough: the tree must also hold a definition, because short or plain
    // text can parse without errors and prove nothing about the language.
    if (rust && !rust->parse_error && (rust->has_function || rust->has_struct_or_interface)) {
        return rust;
    }
    ParseResult typescript = parse_typescript(source, deadline);
    if (typescript && !typescript->parse_error &&
        (typescript->has_function || typescript->has_class || typescript->has_struct_or_interface)) {
        return typescript;
    }
    // Neither grammar was convincing. The Rust report is the answer if there is one, even with
    // parse_error set; the TypeScript result is used only when the Rust parse itself failed.
    return rust ? rust : typescript;
}

}  // namespace

// JavaScript names use the TypeScript grammar too, and the report then carries that grammar's id.
// A hint outside these names, such as "python", is treated like no hint.
ParseResult parse_code(std::string_view source, std::optional<std::string_view> language) {
    if (language) {
        const std::string lowered = core::to_lower(*language);
        if (lowered == "rust" || lowered == "rs") {
            return parse_rust(source);
        }
        for (std::string_view ts : {"typescript", "ts", "tsx", "javascript", "js", "jsx", "mjs", "cjs"}) {
            if (lowered == ts) {
                return parse_typescript(source);
            }
        }
    }
    return guess_and_parse(source);
}

// The language is written as its display name, so changing language_name changes this output too.
core::Json to_json(const ParseReport& report) {
    core::Json json;
    json["language"] = language_name(report.language);
    json["has_function"] = report.has_function;
    json["has_class"] = report.has_class;
    json["has_struct_or_interface"] = report.has_struct_or_interface;
    json["has_imports"] = report.has_imports;
    json["function_names"] = report.function_names;
    json["line_count"] = report.line_count;
    json["char_count"] = report.char_count;
    json["ast_complexity"] = core::float32_json(report.ast_complexity);
    json["parse_error"] = report.parse_error;
    return json;
}

}  // namespace tarvik::engine
