/*
 * Checks how prompt signals become a choice of model. Text goes through compute_signals into
 * decide, which names a preferred model next to the caller's fallback, lists the rules that fired
 * and adds up a score. The flipped flag then says whether the score reached the threshold with a
 * preferred model that differs from the fallback. Smaller tests cover the threshold clamp, the
 * display names and the JSON form, and no test depends on another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/routing_decision.hpp"

namespace tarvik::engine {
namespace {

using Fired = std::vector<std::string>;

// The defaults describe a plain text prompt with routing switched on, so a test spells out just
// what it varies. The final true passed to decide is that switch.
RoutingDecision decide_text(std::string_view text, std::string fallback = "gemma3:4b",
                            std::int32_t threshold = 5, std::optional<PromptCategory> category = std::nullopt,
                            bool image = false) {
    return decide({compute_signals(text, image, category), std::move(fallback), threshold, true});
}

struct DecisionCase {
    const char* name;
    std::string text;
    std::optional<PromptCategory> category;
    bool image;
    std::string fallback;
    std::int32_t threshold;
    // Stays the rule's choice even when flipped is false: a score of 5 against a threshold of 6
    // still prefers "fast".
    std::string preferred;
    Fired fired;
    // The sums show 5 for vision, short, long and code-edit, and 3 for a category hint. The
    // pending edit case is 3 + 5 = 8, while the code-parse and tool-call entries add nothing.
    std::int32_t score;
    bool flipped;
    bool low_confidence;
};

TEST(Decide, Table) {
    const std::string neutral_100(100, 'a');
    // Sixty code points are already too many for the short rule, and a hundred are still too few
    // for the long one.
    const std::string neutral_60(60, 'b');
    // Half of the 700 characters are trailing spaces.
    const std::string long_700 = std::string(350, 'w') + std::string(350, ' ');
    const DecisionCase cases[] = {
        {"short greeting", "Привет", {}, false, "gemma3:4b", 5, "fast", {"short"}, 5, true, false},
        {"short below threshold", "Привет", {}, false, "gemma3:4b", 6, "fast", {"short"}, 5, false, false},
        {"fallback equals label", "Привет", {}, false, "fast", 5, "fast", {"short"}, 5, false, false},
        {"image beats short",
         "что тут?",
         {},
         true,
         "gemma3:4b",
         5,
         "vision",
         {"vision", "short"},
         10,
         true,
         false},
        {"pending edit",
         "поправь .unwrap() тут",
         PromptCategory::CodeEdit,
         false,
         "gemma3:4b",
         5,
         "code",
         {"code-edit", "code-parse-pending"},
         8,
         true,
         true},
        {"rejected edit",
         "объясни этот код",
         PromptCategory::CodeEdit,
         false,
         "gemma3:4b",
         5,
         "gemma3:4b",
         {"code-edit-rejected"},
         3,
         false,
         false},
        {"marker without hint",
         "объясни этот код",
         {},
         false,
         "gemma3:4b",
         5,
         "gemma3:4b",
         {"code-edit-marker"},
         0,
         false,
         false},
        {"unconfirmed fence",
         "```\nls -la | grep x\n```",
         {},
         false,
         "gemma3:4b",
         5,
         "code",
         {"code-edit", "code-edit", "short"},
         10,
         true,
         false},
        {"confirmed fence",
         "```rust\nfn main() {}\n```",
         {},
         false,
         "gemma3:4b",
         5,
         "code",
         {"code-edit", "code-parse-confirmed"},
         5,
         true,
         false},
        {"long prompt", long_700, {}, false, "gemma3:4b", 5, "large", {"long"}, 5, true, false},
        {"hint alone on neutral text",
         neutral_100,
         PromptCategory::Chat,
         false,
         "gemma3:4b",
         5,
         "gemma3:4b",
         {},
         3,
         false,
         false},
        {"sixty code points fire nothing", neutral_60, {}, false, "m", 5, "m", {}, 0, false, false},
        {"empty text", "", {}, false, "m", 5, "m", {}, 0, false, false},
        {"tool call adds no weight",
         R"({"name":"web_search","arguments":{"q":"погода"}})",
         {},
         false,
         "m",
         5,
         "fast",
         {"short", "tool-call-pattern"},
         5,
         true,
         false},
        {"fallback that is a label is overwritten",
         "```rust\nfn main() {}\n```",
         {},
         false,
         "fast",
         5,
         "code",
         {"code-edit", "code-parse-confirmed"},
         5,
         true,
         false},
    };
    for (const auto& c : cases) {
        const RoutingDecision d = decide_text(c.text, c.fallback, c.threshold, c.category, c.image);
        EXPECT_EQ(d.preferred_model, c.preferred) << c.name;
        EXPECT_EQ(d.fallback_model, c.fallback) << c.name;
        EXPECT_EQ(d.fired, c.fired) << c.name;
        EXPECT_EQ(d.score, c.score) << c.name;
        EXPECT_EQ(d.threshold, c.threshold) << c.name;
        EXPECT_EQ(d.flipped, c.flipped) << c.name;
        EXPECT_EQ(d.low_confidence, c.low_confidence) << c.name;
    }
}

TEST(Decide, HighestScoreIsEighteen) {
    // The block is 24 characters, so the 600 spaces are what makes the prompt long. Vision,
    // code-edit and long give 15 and the hint adds 3, which makes 18. A threshold of 20 is
    // therefore out of reach and flipped stays false, although "vision" differs from "m".
    const std::string text = "```rust\nfn main() {}\n```" + std::string(600, ' ');
    const RoutingDecision d = decide_text(text, "m", 20, PromptCategory::CodeEdit, true);
    EXPECT_EQ(d.score, 18);
    EXPECT_EQ(d.preferred_model, "vision");
    EXPECT_FALSE(d.flipped);
    EXPECT_EQ(d.fired, (Fired{"vision", "code-edit", "code-parse-confirmed", "long"}));
}

TEST(Decide, SwitchedOffKeepsTheFallbackAndRunsNothing) {
    // These signals would fire several rules if routing were on. The threshold of 99 comes back
    // unchanged, so decide does not clamp it; that is left to normalise_threshold.
    const RoutingDecision d = decide(
        {compute_signals("```rust\nfn main() {}\n```", true, PromptCategory::CodeEdit), "llama3", 99, false});
    EXPECT_EQ(d, (RoutingDecision{"llama3", "llama3", {}, 0, 99, false, false, false}));
}

TEST(NormaliseThreshold, ClampsIntoTheDesktopRange) {
    EXPECT_EQ(normalise_threshold(std::nullopt), 5);
    // The input is 64 bits wide and has to be clamped before it is narrowed: INT64_MAX cut to 32
    // bits would be -1 and end up as 4 instead of 20.
    const std::pair<std::int64_t, std::int32_t> cases[] = {
        {0, 4}, {4, 4}, {12, 12}, {20, 20}, {25, 20}, {-7, 4}, {INT64_MAX, 20}, {INT64_MIN, 4}};
    for (auto [in, out] : cases) {
        EXPECT_EQ(normalise_threshold(in), out) << in;
    }
}

TEST(RoutingModeName, LabelsAndEverythingElse) {
    EXPECT_EQ(routing_mode_name("vision"), "Vision");
    EXPECT_EQ(routing_mode_name("code"), "CodeEdit");
    EXPECT_EQ(routing_mode_name("fast"), "QuickAnswer");
    EXPECT_EQ(routing_mode_name("large"), "Reasoning");
    // "larger" rules out prefix matching and "Large" rules out case folding; real model names such
    // as "llama3" get the default as well.
    for (std::string_view other : {"larger", "llama3", "Large", ""}) {
        EXPECT_EQ(routing_mode_name(other), "Default") << other;
    }
}

TEST(RoutingDecisionJson, KeysInOrder) {
    const auto json = to_json(decide_text("Привет"));
    // Compared as text because key order is part of the contract, which a comparison of parsed
    // objects would not notice.
    EXPECT_EQ(core::dump_compact(json),
              R"({"preferred_model":"fast","fallback_model":"gemma3:4b","fired":["short"],"score":5,)"
              R"("threshold":5,"flipped":true,"code_parse_signal":false,"low_confidence":false})");
}

}  // namespace
}  // namespace tarvik::engine
