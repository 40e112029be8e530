/*
 * Checks how code is pulled out of Markdown answers, as fenced blocks and as inline backtick
 * spans. Inputs are short literals and the results are compared whole and in order. The two
 * extractors are tested apart, but both face odd whitespace or malformed input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/code_extraction.hpp"

namespace tarvik::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(FencedBlocks, StartWithTheirInfoStringLine) {
    EXPECT_THAT(extract_fenced_blocks("see\n```rust\nfn main() {}\n```\nok"),
                ElementsAre("rust\nfn main() {}\n"));
    // Text starts right after the opening backticks, so a fence without an info string yields a
    // leading newline.
    EXPECT_THAT(extract_fenced_blocks("```\nlet a = 1;\n```"), ElementsAre("\nlet a = 1;\n"));
}

TEST(FencedBlocks, LineHandling) {
    // CRLF line ends, indented fences, repeated backtick runs and text after a closing fence.
    EXPECT_THAT(extract_fenced_blocks("```ts\r\nconst a = 1;\r\n```\r\n"), ElementsAre("ts\nconst a = 1;\n"));
    // Three backticks close a fence opened with six. The info string is trimmed, while the code
    // keeps its indentation.
    EXPECT_THAT(extract_fenced_blocks("  ``````py  \n  x = 1\n   ``` trailing\n"),
                ElementsAre("py\n  x = 1\n"));
    EXPECT_THAT(extract_fenced_blocks("\u3000```go\nfunc f() {}\n```"), ElementsAre("go\nfunc f() {}\n"));
}

TEST(FencedBlocks, DropsUnclosedAndEmptyBlocksButKeepsInfoOnlyOnes) {
    EXPECT_THAT(extract_fenced_blocks("```rust\nfn main() {}\n"), IsEmpty());
    // A body of blank lines alone counts as empty; an info string is enough to keep a block.
    EXPECT_THAT(extract_fenced_blocks("```\n\n  \n```"), IsEmpty());
    EXPECT_THAT(extract_fenced_blocks("```json\n```"), ElementsAre("json\n"));
    EXPECT_THAT(extract_fenced_blocks("```a\n1\n```\n```b\n2\n```"), ElementsAre("a\n1\n", "b\n2\n"));
}

TEST(InlineSpans, KeepSpansWithSpaceParenOrBrace) {
    EXPECT_THAT(extract_inline_spans("use `let x = 1;` here"), ElementsAre("let x = 1;"));
    EXPECT_THAT(extract_inline_spans("`x`"), IsEmpty());
    // The last span holds spaces but is blank, so it is dropped.
    EXPECT_THAT(extract_inline_spans("call `f()` and `{a}` and `  `"), ElementsAre("f()", "{a}"));
    EXPECT_THAT(extract_inline_spans("`unclosed span here"), IsEmpty());
    EXPECT_THAT(extract_inline_spans("`\u00A0fn a() {}\u00A0`"), ElementsAre("\u00A0fn a() {}\u00A0"));
}

TEST(InlineSpans, BackticksOfFencesPairUpToo) {
    // "```" gives one empty span and opens another, so the text between two fences becomes a span.
    EXPECT_THAT(extract_inline_spans("```\nfn a() {}\n```"), ElementsAre("\nfn a() {}\n"));
}

TEST(InlineSpans, IllFormedBytesDoNotBreakTheWalk) {
    // 0xC3 announces a two-byte character, yet the backtick after it must still close the span.
    EXPECT_THAT(extract_inline_spans("\xFF`a \xC3`b"), ElementsAre("a \xC3"));
}

}  // namespace
}  // namespace tarvik::engine
