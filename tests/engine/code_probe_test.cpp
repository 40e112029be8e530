/*
 * Runs Rust and TypeScript snippets through the tree-sitter probe and checks the report it
 * returns: language, flags, names, counts and complexity. parse_code picks a grammar from a label
 * or guesses one, while parse_rust and parse_typescript fix it. A syntax error still gives a
 * report with a flag set; oversized source, a passed deadline or an unusable grammar gives an
 * error text. Later tests cover these limits, the JSON form and parsing from several threads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <tree_sitter/parser.h>

#include "engine/code_probe.hpp"
#include "engine/tree_sitter_grammars.hpp"

namespace tarvik::engine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
// error text is shown and a default report comes back, so the caller's checks still run.
ParseReport parsed(std::string_view source, std::optional<std::string_view> language = std::nullopt) {
    const ParseResult result = parse_code(source, language);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error());
    return result.value_or(ParseReport{});
}

TEST(ParseCode, EmptySourceHasNoFiguresFlagsOrNames) {
    const ParseReport r = parsed("", "rust");
    EXPECT_EQ(r.line_count, 0U);
    EXPECT_EQ(r.char_count, 0U);
    EXPECT_EQ(r.ast_complexity, 0.0F);
    EXPECT_FALSE(r.has_function || r.has_class || r.has_struct_or_interface || r.has_imports ||
                 r.parse_error);
    EXPECT_THAT(r.function_names, IsEmpty());
}

TEST(ParseCode, RustFunctionWithUpperCaseLanguageName) {
    const ParseReport r = parsed("fn main() {}", "RS");
    EXPECT_EQ(r.language, ParseLanguage::Rust);
    EXPECT_TRUE(r.has_function);
    EXPECT_FALSE(r.has_class);
    EXPECT_THAT(r.function_names, ElementsAre("main"));
    EXPECT_FALSE(r.parse_error);
    EXPECT_EQ(r.line_count, 1U);
}

TEST(ParseCode, GuessesTypeScriptWhenRustFindsErrors) {
    const ParseReport r = parsed("class A { m() {} }");
    EXPECT_EQ(r.language, ParseLanguage::TypeScript);
    EXPECT_TRUE(r.has_class);
    EXPECT_TRUE(r.has_function);
    // Class names go into function_names together with method names.
    EXPECT_THAT(r.function_names, ElementsAre("A", "m"));
}

TEST(ParseCode, ArrowFunctionContributesItsParameterName) {
    const ParseReport r = parsed("export const f = x => x");
    EXPECT_EQ(r.language, ParseLanguage::TypeScript);
    // An export sets the import flag too. The name list holds the parameter x, not the constant f.
    EXPECT_TRUE(r.has_imports);
    EXPECT_TRUE(r.has_function);
    EXPECT_THAT(r.function_names, ElementsAre("x"));
}

TEST(ParseCode, JavaScriptIsParsedAndReportedAsTypeScript) {
    // An interface is TypeScript syntax, so finding it under the js label shows which grammar did
    // the parsing.
    const ParseReport r = parsed("interface Foo { a: number }", "js");
    EXPECT_EQ(r.language, ParseLanguage::TypeScript);
    EXPECT_TRUE(r.has_struct_or_interface);
}

TEST(ParseCode, UnclosedRustBraceIsAReportWithParseError) {
    // Calls parse_code directly to show that broken syntax is still a value; just the flag tells
    // it apart.
    const ParseResult r = parse_code("fn broken() {\n    let x = 1;\n", "rust");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->parse_error);
}

TEST(ParseCode, UnknownLanguageIsGuessed) {
    EXPECT_EQ(parsed("pub fn a() {}", "plain").language, ParseLanguage::Rust);
    EXPECT_EQ(parsed("function a() {}", "plain").language, ParseLanguage::TypeScript);
    // Neither parser declares anything: the Rust report is returned.
    EXPECT_EQ(parsed("hello there", "plain").language, ParseLanguage::Rust);
}

TEST(ParseCode, LanguageChoiceTable) {
    for (std::string_view rust : {"rust", "Rust", "rs"}) {
        EXPECT_EQ(parsed("x", rust).language, ParseLanguage::Rust) << rust;
    }
    for (std::string_view ts : {"typescript", "TS", "tsx", "javascript", "js", "JSX", "mjs", "cjs"}) {
        // The text looks like the start of a Rust function, but a known label decides the
        // language.
        EXPECT_EQ(parsed("fn x", ts).language, ParseLanguage::TypeScript) << ts;
    }
}

TEST(ParseRust, ReportsStructsImportsAndNoClasses) {
    const ParseResult r = parse_rust(
        "use std::fmt;\nstruct P { x: i32 }\nimpl P { fn new() -> Self { P { x: 0 } } }\ntrait T {}\n");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->has_imports);
    EXPECT_TRUE(r->has_struct_or_interface);
    EXPECT_TRUE(r->has_function);
    EXPECT_FALSE(r->has_class);
    EXPECT_THAT(r->function_names, ElementsAre("new"));  // impl blocks carry no name
    // Four lines, each ended by a newline; the last newline does not begin a fifth.
    EXPECT_EQ(r->line_count, 4U);
    EXPECT_GT(r->ast_complexity, 1.0F);
}

TEST(ParseTypeScript, CollectsNamesInDocumentOrder) {
    const ParseResult r = parse_typescript(
        "import x from 'y';\nfunction top() {}\nclass K { method() {} }\nconst f = function () {};\n");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->has_imports);
    // The anonymous `function` keyword token is a node of kind "function" too: it sets the flag, adds no
    // name.
    EXPECT_THAT(r->function_names, ElementsAre("top", "K", "method"));
}

TEST(ParseCode, CountsCodePointsAndLines) {
    const ParseReport r = parsed("// привет\nfn a() {}\n", "rust");
    // 9 characters in the comment, 9 in the function and 2 newlines make 20. A byte count would
    // give 26, since the six Cyrillic letters take two bytes each.
    EXPECT_EQ(r.char_count, 20U);
    EXPECT_EQ(r.line_count, 2U);
}

TEST(ParseCode, SurvivesIllFormedUtf8AndDeepNesting) {
    EXPECT_TRUE(parse_code("fn \xFF\xFE() {}", "rust").has_value());
    // A busy machine under the sanitizers can take longer than the probe's own time limit over this.
    const std::string deep = std::string(16000, '(') + std::string(16000, ')');
    // The source is 32,000 bytes, just under the 32,768 limit, so it is parsed rather than
    // refused.
    const ParseResult r = parse_typescript(deep, ParseDeadline(std::chrono::hours(1)));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_GT(r->ast_complexity, 1000.0F);
}

// Repeats whole units without going over the given size: 7-byte units within 32,768 bytes give
// 4,681 copies, 32,767 bytes. The unit must not be empty, or the loop would not end.
std::string repeated(std::string_view unit, std::size_t bytes) {
    std::string text;
    while (text.size() + unit.size() <= bytes) {
        text += unit;
    }
    return text;
}

// 65,535 one-byte tokens that each leave the library's parse stack one deeper made it free memory it did
// not own (brackets, and equally operators nothing pairs up). Text up to the size limit parses, longer
// text is refused with its size named, in both grammars.
TEST(ParseLimits, LongTextIsRefusedAndTextWithinTheLimitParses) {
    for (const std::string_view unit : {"(", "!", "<", "-", "fn a(){"}) {
        for (const auto parse : {parse_rust, parse_typescript}) {
            const ParseResult within =
                parse(repeated(unit, kMaxParseBytes), ParseDeadline(std::chrono::hours(1)));
            EXPECT_TRUE(within.has_value()) << unit;
            const ParseResult over = parse(repeated(unit, 80'000), ParseDeadline());
            ASSERT_FALSE(over.has_value()) << unit;
            // The size in the message depends on the unit: 7-byte units stop at 79,996 bytes, the
            // others reach 80,000. So just the start is compared here.
            EXPECT_THAT(over.error(), ::testing::StartsWith("source too large to parse: "));
        }
    }
    // With no language given, parse_code must report the same refusal instead of a guess.
    const ParseResult code = parse_code(std::string(80'000, '('), std::nullopt);
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error(), "source too large to parse: 80000 bytes, the limit is 32768");
}

// The TypeScript grammar's error recovery is quadratic on a run of quotes: the parse is abandoned at the
// deadline, and the thread's parser is usable afterwards.
TEST(ParseLimits, AParsePastItsDeadlineIsAbandoned) {
    const auto start = std::chrono::steady_clock::now();
    const ParseResult slow =
        parse_typescript(std::string(kMaxParseBytes, '\''), ParseDeadline(std::chrono::milliseconds(50)));
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error(), "tree-sitter returned no syntax tree: the parse ran out of time");
    // Far above the 50 ms deadline so that a slow machine does not fail the test, yet low enough
    // to catch a parse that runs on.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // This deadline has passed before the call, so even a tiny source is given up.
    EXPECT_FALSE(parse_rust("fn a() {}", ParseDeadline(std::chrono::microseconds(-1))).has_value());
    // A tree-sitter parser that was stopped midway resumes the old parse unless it is reset, so a
    // fresh source on the same thread checks that nothing is left over. If the parse failed, the
    // default report would lack the class flag.
    EXPECT_TRUE(parse_typescript("class A {}").value_or(ParseReport{}).has_class);
}

TEST(ParseCode, JsonKeysInOrder) {
    const auto json = to_json(parsed("fn main() {}", "rust"));
    // Compared as text because the order of the keys and the 10.0 form of the number are part of
    // the check.
    EXPECT_EQ(core::dump_compact(json),
              R"({"language":"Rust","has_function":true,"has_class":false,"has_struct_or_interface":false,)"
              R"("has_imports":false,"function_names":["main"],"line_count":1,"char_count":12,)"
              R"("ast_complexity":10.0,"parse_error":false})");
}

TEST(ParserCache, ThreadsParseIndependently) {
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes just its own element, so no lock is
    // needed. The counts are read after the joins.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &ok] {
            for (int i = 0; i < 50; ++i) {
                // Even threads parse Rust and odd ones TypeScript, so both grammars are in use at
                // the same time.
                const auto r = (t % 2 == 0) ? parse_rust("fn a() {}") : parse_typescript("class B {}");
                ok[static_cast<std::size_t>(t)] += (r && (r->has_function || r->has_class)) ? 1 : 0;
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_THAT(ok, ElementsAre(50, 50, 50, 50));
}

TEST(ParserCache, GrammarWithUnsupportedAbiIsAnErrorNotACrash) {
    // A copy, so changing its version leaves the real grammar untouched. Being static, it can be
    // used in the lambda without a capture.
    static TSLanguage newer = *tree_sitter_rust();
    newer.abi_version = 99;  // far beyond what the linked runtime accepts
    const Grammar grammar{ParseLanguage::Rust, "rust", [] { return static_cast<const TSLanguage*>(&newer); }};
    const ParseResult r = parse_with_grammar(grammar, "fn main() {}");
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().starts_with("set_language(rust): ")) << r.error();
    // The real grammar still loads afterwards on the same thread.
    EXPECT_TRUE(parse_rust("fn main() {}").has_value());
}

}  // namespace
}  // namespace tarvik::engine
