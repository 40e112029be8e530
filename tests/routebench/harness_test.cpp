/*
 * Pins down how a routing benchmark turns prompts into verdicts and reports. A JSON line becomes a
 * Prompt, a mode name becomes an enabled flag with a threshold, and evaluate() uses both to get a
 * routing decision and check its preferred model against the routes the prompt's category accepts.
 * Each Evaluation then feeds a JSON row, a failure line, or a Summary that the text and JSON
 * reports are printed from. Reports are compared as exact text, so a change of wording, column
 * width or key order fails here. The tests share no state and can run in any order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "routebench/evaluation.hpp"
#include "routebench/prompt_set.hpp"
#include "routebench/report.hpp"
#include "routebench/summary.hpp"

namespace tarvik::routebench {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Leaving out the mode gives an empty expected_mode, which parse_hint turns into no hint, so such
// a prompt is scored on its text alone.
Prompt prompt(std::string id, std::string category, std::string text, std::string mode = "") {
    return {std::move(id), std::move(category), std::move(text), std::move(mode)};
}

TEST(EngineMode, NamedModesAndEverythingElse) {
    const EngineMode baseline = engine_mode("baseline");
    EXPECT_FALSE(baseline.enabled);
    EXPECT_EQ(baseline.threshold, 99);
    const EngineMode off = engine_mode("v3-off");
    EXPECT_TRUE(off.enabled);
    EXPECT_EQ(off.threshold, 99);
    // An unknown name is not an error: it runs enabled with threshold 5 and keeps its name for the
    // reports. Matching is case-sensitive, so "Baseline" lands here and not in the baseline mode.
    for (std::string_view other : {"v3-on", "experimental", "Baseline"}) {
        const EngineMode m = engine_mode(other);
        EXPECT_TRUE(m.enabled) << other;
        EXPECT_EQ(m.threshold, 5) << other;
        EXPECT_EQ(m.name, other);
    }
}

// Only the two exact spellings of a category count. "codeedit" differs from "CodeEdit" in case
// alone and still gives no hint.
TEST(ParseHint, AcceptsBothSpellings) {
    using engine::PromptCategory;
    const std::pair<std::string_view, std::optional<PromptCategory>> cases[] = {
        {"code-edit", PromptCategory::CodeEdit},
        {"CodeEdit", PromptCategory::CodeEdit},
        {"reasoning", PromptCategory::Reasoning},
        {"Reasoning", PromptCategory::Reasoning},
        {"chat", PromptCategory::Chat},
        {"Chat", PromptCategory::Chat},
        {"tool-use", PromptCategory::ToolUse},
        {"ToolUse", PromptCategory::ToolUse},
        {"codeedit", std::nullopt},
        {"", std::nullopt},
        {"default", std::nullopt}};
    for (auto [text, expected] : cases) {
        EXPECT_EQ(parse_hint(text), expected) << text;
    }
}

// The order matters as well as the contents, since the list is printed as it stands in the pass or
// fail reason. A category without an entry of its own, a differently cased one included, accepts
// just "default".
TEST(AcceptedRoutes, ByCategory) {
    EXPECT_THAT(accepted_routes("code-edit"), ElementsAre("code"));
    EXPECT_THAT(accepted_routes("quick-answer"), ElementsAre("default", "fast"));
    EXPECT_THAT(accepted_routes("zeze-ridudo"), ElementsAre("default", "large", "fast"));
    EXPECT_THAT(accepted_routes("tool-call-pattern"), ElementsAre("default", "fast"));
    EXPECT_THAT(accepted_routes("chat"), ElementsAre("default"));
    EXPECT_THAT(accepted_routes("Code-Edit"), ElementsAre("default"));
}

TEST(ParsePromptLine, RequiredKeysTypesAndDuplicates) {
    const auto ok = parse_prompt_line(
        R"({"id":"a","category":"chat","prompt":"hi","expected_mode":"chat","expected_keywords":["x"],"notes":"n","extra":1})");
    ASSERT_TRUE(ok.has_value()) << ok.error();
    EXPECT_EQ(ok->id, "a");
    EXPECT_EQ(ok->prompt, "hi");

    // An empty expected_mode is a valid value, but leaving the key out is an error. A null does
    // not count as an absent key: notes given as null is refused for its type.
    const std::pair<std::string_view, std::string_view> broken[] = {
        {R"({"id":"a","category":"chat","prompt":"hi"})", "missing key \"expected_mode\""},
        {R"({"id":1,"category":"chat","prompt":"hi","expected_mode":""})", "key \"id\" must be a string"},
        {R"({"id":"a","id":"b","category":"chat","prompt":"hi","expected_mode":""})", "duplicate key \"id\""},
        {R"({"id":"a","category":"c","prompt":"p","expected_mode":"","expected_keywords":[1]})",
         "key \"expected_keywords\" must be an array of strings"},
        {R"({"id":"a","category":"c","prompt":"p","expected_mode":"","notes":null})",
         "key \"notes\" must be a string"},
        {R"(["id"])", "a prompt must be a JSON object"},
        {R"({"id":"a",)", "parse error"},
    };
    for (auto [line, error] : broken) {
        const auto result = parse_prompt_line(line);
        ASSERT_FALSE(result.has_value()) << line;
        EXPECT_THAT(result.error(), HasSubstr(std::string(error))) << line;
    }
}

// The index is ceil(q * (n - 1)) into the sorted values. For ten values, 0.95 gives ceil(8.55) =
// 9, the last one, and 0.5 gives ceil(4.5) = 5, the sixth. An empty list answers 0.
TEST(Percentile, CeilingIndexLimitedToTheLast) {
    EXPECT_EQ(percentile({}, 0.5), 0U);
    EXPECT_EQ(percentile({7}, 0.95), 7U);
    EXPECT_EQ(percentile({4, 1, 3, 2}, 0.5), 3U);  // ceil(1.5) = 2 -> third smallest
    EXPECT_EQ(percentile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.95), 10U);
    EXPECT_EQ(percentile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.5), 6U);
}

TEST(Evaluate, ReasonsAndFailureLines) {
    // The category picks the accepted routes, while the mode supplies the hint. The hint raises
    // the score without changing the route here: 8 passes the threshold of 5, yet the model stays
    // "fast", which code-edit does not accept.
    const Prompt p = prompt("ce-1", "code-edit", "Привет", "CodeEdit");
    const Evaluation on = evaluate(p, engine_mode("v3-on"));
    EXPECT_EQ(on.decision.preferred_model, "fast");
    EXPECT_EQ(on.decision.score, 8);  // short plus the hint bonus
    EXPECT_FALSE(on.routing_pass);
    EXPECT_EQ(on.routing_pass_reason, R"(fast NOT in allowed ["code"])");
    EXPECT_EQ(
        failure_line(p, on),
        R"(ce-1 [code-edit]: fast NOT in allowed ["code"] (fired=["short"], score=8, code_parse=false, low_conf=false))");

    const Evaluation quick =
        evaluate(prompt("qa-1", "quick-answer", "Сколько будет 2+2?"), engine_mode("v3-on"));
    EXPECT_TRUE(quick.routing_pass);
    EXPECT_TRUE(quick.decision.flipped);
    EXPECT_EQ(quick.routing_pass_reason, R"(fast in allowed ["default", "fast"])");
}

TEST(Evaluate, BaselineAndOffModes) {
    const Prompt p = prompt("x", "general", "Привет");
    const Evaluation baseline = evaluate(p, engine_mode("baseline"));
    EXPECT_EQ(baseline.decision.preferred_model, "default");
    EXPECT_TRUE(baseline.decision.fired.empty());
    EXPECT_EQ(baseline.decision.threshold, 99);
    EXPECT_TRUE(baseline.routing_pass);

    // With the threshold at 99 the preferred model is still worked out and reported as "fast", but
    // flipped stays false. The pass is judged on the preferred model, not on flipped, so this row
    // fails where the baseline passes.
    const Evaluation off = evaluate(p, engine_mode("v3-off"));
    EXPECT_EQ(off.decision.preferred_model, "fast");
    EXPECT_FALSE(off.decision.flipped);
    EXPECT_FALSE(off.routing_pass);
}

TEST(RowJson, KeysInOrderAndExcerpt) {
    const Prompt p = prompt("r1", "chat", std::string("строка\n") + std::string(200, 'x'), "chat");
    const auto row = row_json(p, evaluate(p, engine_mode("v3-on")));
    std::vector<std::string> keys;
    for (const auto& item : row.items()) {
        keys.push_back(item.key());
    }
    // ElementsAre checks order too, so the row must keep its keys as inserted; an object that
    // sorts them would put "category" before "id".
    EXPECT_THAT(keys, ElementsAre("id", "category", "expected_mode", "prompt_excerpt", "preferred_model",
                                  "flipped", "fired", "score", "threshold", "code_parse_signal",
                                  "low_confidence", "has_code_fence", "has_code_markers", "char_count",
                                  "expected_routing_pass", "routing_pass", "routing_pass_reason"));
    // The line feed becomes a space and the excerpt stops at 120 characters: 7 from the first word
    // and the space, then 113 of the 200 x's. Characters are counted, not UTF-8 bytes, so the
    // whole text is 7 + 200 = 207 although each Cyrillic letter takes two bytes.
    EXPECT_EQ(row["prompt_excerpt"], "строка " + std::string(113, 'x'));
    EXPECT_EQ(row["char_count"], 207);
    EXPECT_EQ(row["expected_routing_pass"], row["routing_pass"]);
}

// With no prompts the rates must come out as 0.0 and not as a division by zero, and the empty
// members stay present as {} and [].
TEST(Summary, EmptySetHasZeroRatesAndEmptyMembers) {
    const Summary empty;
    const auto json = summary_json(empty, engine_mode("v3-on"), 1700000000, 0);
    EXPECT_EQ(
        core::dump_compact(json),
        R"({"generated_at":"1970-01-01T00:00:1700000000Z+epoch_marker","engine_mode":"v3-on",)"
        R"("pass_threshold":5,"total_prompts":0,"by_category":{},"flipped_total":0,"flipped_rate_pct":0.0,)"
        R"("routing_pass_total":0,"routing_pass_rate_pct":0.0,"code_parse_signal_count":0,)"
        R"("low_confidence_count":0,"condition_hits":{},"failures":[],"wall_time_ms":0})");
}

TEST(Summary, CountsAndTable) {
    const EngineMode mode = engine_mode("v3-on");
    Summary s;
    // The first two prompts pass as "fast" and "code". The third gets "fast" in a category that
    // wants "code", which makes the 2/3 and the single failure line below.
    for (const Prompt& p : {prompt("a", "quick-answer", "Привет"), prompt("b", "code-edit", "```\nls\n```"),
                            prompt("c", "code-edit", "explain closures", "CodeEdit")}) {
        s.add(p, evaluate(p, mode));
    }
    EXPECT_EQ(s.total, 3U);
    EXPECT_EQ(s.routing_pass, 2U);
    EXPECT_EQ(s.condition_hits.at("code-edit"), 2U);  // fired twice in one row
    EXPECT_EQ(s.condition_hits.at("short"), 3U);
    ASSERT_EQ(s.failures.size(), 1U);
    EXPECT_THAT(s.failures[0], HasSubstr("c [code-edit]: fast NOT in allowed"));

    // The latencies and the wall time are passed in, not measured, so the expected text can be
    // fixed. The table uses only the two latencies; the progress report also prints the paths and
    // the 3 ms.
    const RunFigures figures{"r.jsonl", "s.json", 12, 40, 3};
    // Categories are listed by name, not in the order added: code-edit comes first although the
    // quick-answer prompt was added before it.
    EXPECT_EQ(table_report(s, mode, figures),
              "\n=== Z58 Eval: engine_mode=v3-on (threshold=5) ===\n"
              "category                n routing_pass    flipped   parse_signal   preferred_models\n"
              "code-edit               2    1/2          2              0   [code=1, fast=1]\n"
              "quick-answer            1    1/1          1              0   [fast=1]\n"
              "\nTOTAL: routing_pass=2/3 (66.7%), flipped=3 (100.0%)\n"
              "code_parse_signal: 0, low_confidence: 0\n"
              "routing latency p50/p95: 12\u00b5s / 40\u00b5s\n");
    EXPECT_EQ(progress_report(s, figures),
              "[Z58] results: r.jsonl\n[Z58] summary: s.json\n"
              "[Z58] routing p50/p95: 12\u00b5s / 40\u00b5s (3 prompts in 3ms)\n"
              "[Z58] routing_pass=2/3 (66.7%), flipped=3 (100.0%), code_parse_signal=0, low_confidence=0\n");
}

}  // namespace
}  // namespace tarvik::routebench
