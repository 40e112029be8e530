/*
 * Checks how a prompt is turned into the signals the router works from, and how code is recognised
 * inside it. compute_signals takes the text plus an image flag and an optional category, and
 * returns cheap flags and a length. code_parse_signal is a separate call that tries to parse the
 * text as Rust or TypeScript, first whole and then by its pieces. The tests share no state and
 * need no order.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/prompt_signals.hpp"

namespace tarvik::engine {
namespace {

// Matching is byte for byte: no case folding, no trimming and no underscore for the hyphen, so a
// caller has to clean the name first.
TEST(ParseCategory, ExactLowerCaseNamesOnly) {
    EXPECT_EQ(parse_category("code-edit"), PromptCategory::CodeEdit);
    EXPECT_EQ(parse_category("reasoning"), PromptCategory::Reasoning);
    EXPECT_EQ(parse_category("chat"), PromptCategory::Chat);
    EXPECT_EQ(parse_category("tool-use"), PromptCategory::ToolUse);
    for (std::string_view other : {"Code-Edit", "code_edit", "CodeEdit", " chat", "chat ", ""}) {
        EXPECT_EQ(parse_category(other), std::nullopt) << other;
    }
    EXPECT_EQ(parse_category(std::nullopt), std::nullopt);
}

struct SignalCase {
    std::string text;
    // Counted in code points, not bytes: "Привет" is 12 bytes long in UTF-8 but counts as 6.
    std::uint64_t char_count;
    bool markers;
    bool fence;
    bool tool_call;
};

// Markers ignore case in both alphabets ("FN MAIN", "ЧТО ВЫВЕДЕТ"). The tool call pattern is
// stricter about JSON: a name key with a space before its colon does not match.
TEST(ComputeSignals, Table) {
    const SignalCase cases[] = {
        {"", 0, false, false, false},
        {"Привет", 6, false, false, false},
        {"Напиши функцию", 14, true, false, false},
        {"Объясни этот код", 16, true, false, false},
        {"FN MAIN", 7, true, false, false},
        {"```\nplain\n```", 13, false, true, false},
        {"```Rust\nfn x\n```", 16, true, true, false},
        {R"(please {"name" : "open_app"})", 28, false, false, false},
        {R"({"name":"open_app","arguments":{}})", 34, false, false, true},
        {"Call web_search(query)", 22, false, false, true},
        {"<TOOLS>[]</TOOLS>", 17, false, false, true},
        {"edit main.rs please", 19, true, false, false},
        {"ЧТО ВЫВЕДЕТ этот цикл?", 22, true, false, false},
        {"use serde::Serialize;", 21, true, false, false},
    };
    for (const auto& c : cases) {
        const PromptSignals s = compute_signals(c.text, false, std::nullopt);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.char_count, c.char_count) << c.text;
        EXPECT_EQ(s.has_code_markers, c.markers) << c.text;
        EXPECT_EQ(s.has_code_fence, c.fence) << c.text;
        EXPECT_EQ(s.has_tool_call_pattern, c.tool_call) << c.text;
    }
}

TEST(ComputeSignals, PassesImageAndCategoryThrough) {
    const PromptSignals s = compute_signals("x", true, PromptCategory::Chat);
    EXPECT_TRUE(s.has_image);
    EXPECT_EQ(s.category, PromptCategory::Chat);
}

// Explaining is not editing: "Объясни этот код" sets the code markers in the table above but is no
// edit request.
TEST(HasEditImperative, RussianEditVerbsOnly) {
    EXPECT_TRUE(has_edit_imperative("Напиши функцию"));
    EXPECT_TRUE(has_edit_imperative("ПЕРЕИМЕНУЙ переменную"));
    EXPECT_FALSE(has_edit_imperative("Объясни этот код"));
    EXPECT_FALSE(has_edit_imperative("что делает этот код"));
    EXPECT_FALSE(has_edit_imperative("имплементируй трейт"));
    EXPECT_FALSE(has_edit_imperative("write a function"));
}

struct ParseSignalCase {
    const char* name;
    std::string text;
    bool expected;
};

// The cases follow the stages: a case-sensitive gate, the whole text, fenced blocks, then inline
// spans. A block can succeed where the whole text fails, but it needs its closing fence.
TEST(CodeParseSignal, Stages) {
    const ParseSignalCase cases[] = {
        {"empty", "", false},
        {"prose fails the gate", "What is the capital of Peru?", false},
        {"gate is case-sensitive", "FN MAIN() {}", false},
        {"four brackets pass the gate, a call is no declaration", "what does foo() {} do", false},
        {"whole text as Rust", "fn main() { println!(\"hi\"); }", true},
        {"whole text as TypeScript", "class A { m() {} }", true},
        {"whole text import", "import { a } from 'b';", true},
        {"fenced Rust block", "Fix this:\n```rust\nfn main() {\n    let x = 1;\n}\n```\nthanks", true},
        {"Rust error outside, clean block inside", "fn broken( {\n```rust\nstruct Point { x: i32 }\n```",
         true},
        {"unclosed fence yields no block", "Look:\n```rust\nfn main() {}\n", false},
        {"unclosed fence with prose", "Смотри: ```rust\nfn main() {}", false},
        {"fence with prose only", "```\nthis is just text\n```", false},
        {"inline span with a function", "Is `fn add(a: i32) -> i32 { a }` right?", true},
        {"inline span import is not enough for TypeScript", "please `import foo` now (and {})", false},
        {"inline span without code", "the `x` and `y z` values (see {docs})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(code_parse_signal(c.text), c.expected) << c.name;
    }
}

// Prompts the library cannot take whole still get an answer from the pieces it can.
TEST(CodeParseSignal, OversizedTextFallsBackToItsBlocks) {
    // 18,000 copies of 7 bytes give 126,000 bytes with no brace closed, so a positive answer can
    // come only from the fenced block added below.
    std::string prompt;
    for (int i = 0; i < 18'000; ++i) {
        prompt += "fn a(){";
    }
    EXPECT_FALSE(code_parse_signal(prompt));
    EXPECT_TRUE(code_parse_signal(prompt + "\n```rust\nfn main() {}\n```\n"));
}

TEST(CodeParseSignal, IllFormedUtf8NeitherCrashesNorThrows) {
    const std::string broken = "```rust\nfn \xFF() {}\n```\n\xC3";
    EXPECT_NO_THROW(code_parse_signal(broken));
    EXPECT_NO_THROW(compute_signals(broken, false, std::nullopt));
    // D0 9D is one Cyrillic letter and the stray FF counts as one more, which makes 2 where a byte
    // count would give 3.
    EXPECT_EQ(compute_signals("\xD0\x9D\xFF", false, std::nullopt).char_count, 2U);
}

}  // namespace
}  // namespace tarvik::engine
