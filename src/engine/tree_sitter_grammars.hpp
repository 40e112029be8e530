#pragma once

#include <string_view>

#include "engine/code_probe.hpp"

struct TSLanguage;

extern "C" const TSLanguage* tree_sitter_rust(void);
extern "C" const TSLanguage* tree_sitter_typescript(void);

namespace tarvik::engine {

// A grammar the probe can load; `name` is how set_language errors call it.
struct Grammar {
    ParseLanguage id;
    std::string_view name;
    const TSLanguage* (*language)();
};

inline constexpr Grammar kRustGrammar{ParseLanguage::Rust, "rust", tree_sitter_rust};
inline constexpr Grammar kTypeScriptGrammar{ParseLanguage::TypeScript, "typescript", tree_sitter_typescript};

// The parse behind parse_rust and parse_typescript, open to tests that load a grammar of their own.
ParseResult parse_with_grammar(const Grammar& grammar, std::string_view source,
                               const ParseDeadline& deadline = ParseDeadline());

}  // namespace tarvik::engine
