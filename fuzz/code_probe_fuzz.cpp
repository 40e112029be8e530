// Arbitrary bytes as Rust and as TypeScript, and through the routing check that parses prompts: the
// probe must answer a report or an error for anything, and its reports must describe the text given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utf8.hpp"
#include "engine/code_probe.hpp"
#include "engine/prompt_signals.hpp"

namespace {

void check(const tarvik::engine::ParseResult& result, std::string_view text) {
    if (!result) {
        if (result.error().empty()) {
            std::abort();
        }
        return;
    }
    if (result->char_count != tarvik::core::count_code_points(text) || result->line_count > text.size() ||
        (text.empty() && result->ast_complexity != 0.0F)) {
        std::abort();
    }
    for (const auto& name : result->function_names) {
        if (name.size() > text.size()) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check(tarvik::engine::parse_rust(text), text);
    check(tarvik::engine::parse_typescript(text), text);
    check(tarvik::engine::parse_code(text, std::nullopt), text);
    (void)tarvik::engine::code_parse_signal(text);
    return 0;
}
