/*
 * Runs a prompt through the routing engine and judges whether the model it prefers is acceptable
 * for the prompt's category. engine_mode() supplies the switch and threshold, and evaluate()
 * computes the signals, times the decision and compares the result with accepted_routes().
 * row_json() and failure_line() only format a finished Evaluation, so evaluate() has to run first.
 */
#include "routebench/evaluation.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "core/utf8.hpp"

namespace tarvik::routebench {

namespace {

using std::string_view_literals::operator""sv;

constexpr std::int32_t kNeverFlips = 99;  // above the highest reachable score
constexpr std::size_t kExcerptCodePoints = 120;

constexpr std::array kCodeRoutes = {"code"sv};
constexpr std::array kQuickRoutes = {"default"sv, "fast"sv};
constexpr std::array kReasoningRoutes = {"default"sv, "large"sv, "fast"sv};
constexpr std::array kDefaultRoutes = {"default"sv};

// Serves both quoted_list() overloads. The separator goes in front of every item but the first, so
// an empty list gives "[]".
template <typename Items>
std::string join_quoted(const Items& items) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        out += first ? "\"" : ", \"";
        out += item;
        out += '"';
        first = false;
    }
    out += ']';
    return out;
}

// Each line feed becomes one space, so the excerpt has no line feeds and replacing them does not
// change its length.
std::string excerpt(std::string_view text) {
    std::string out(core::first_code_points(text, kExcerptCodePoints));
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

}  // namespace

// Both special modes carry kNeverFlips and differ only in the enabled flag. Names are compared
// exactly, so "Baseline" selects the full engine.
EngineMode engine_mode(std::string_view name) {
    if (name == "baseline") {
        return {std::string(name), false, kNeverFlips};
    }
    if (name == "v3-off") {
        return {std::string(name), true, kNeverFlips};
    }
    return {std::string(name), true, engine::kDefaultThreshold};
}

// The four capitalised names are matched with case; anything else is left to
// engine::parse_category, whose answer is returned unchanged.
std::optional<engine::PromptCategory> parse_hint(std::string_view expected_mode) noexcept {
    using engine::PromptCategory;
    if (expected_mode == "CodeEdit") {
        return PromptCategory::CodeEdit;
    }
    if (expected_mode == "Reasoning") {
        return PromptCategory::Reasoning;
    }
    if (expected_mode == "Chat") {
        return PromptCategory::Chat;
    }
    if (expected_mode == "ToolUse") {
        return PromptCategory::ToolUse;
    }
    return engine::parse_category(expected_mode);
}

// The spans point at the constexpr arrays above, which live as long as the program, so callers may
// keep them. A category not listed here accepts only "default".
std::span<const std::string_view> accepted_routes(std::string_view category) noexcept {
    if (category == "code-edit") {
        return kCodeRoutes;
    }
    if (category == "quick-answer" || category == "tool-call-pattern") {
        return kQuickRoutes;
    }
    if (category == "zeze-ridudo") {
        return kReasoningRoutes;
    }
    return kDefaultRoutes;
}

std::string quoted_list(std::span<const std::string_view> items) {
    return join_quoted(items);
}

// A span of strings does not convert to a span of string_views, so the fired list needs its own
// overload.
std::string quoted_list(std::span<const std::string> items) {
    return join_quoted(items);
}

Evaluation evaluate(const Prompt& prompt, const EngineMode& mode) {
    Evaluation e;
    e.signals = engine::compute_signals(prompt.prompt, false, parse_hint(prompt.expected_mode));
    const engine::DecisionInputs inputs{e.signals, std::string(kFallbackModel), mode.threshold, mode.enabled};

    // Signals and inputs are ready before the clock starts, so their cost stays out of the
    // latency. The cast to microseconds truncates: a decision of 900 ns is recorded as 0.
    const auto start = std::chrono::steady_clock::now();
    e.decision = engine::decide(inputs);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    e.latency_us =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());

    const auto routes = accepted_routes(prompt.category);
    e.routing_pass = std::find(routes.begin(), routes.end(), e.decision.preferred_model) != routes.end();
    // Reads like: large NOT in allowed ["default"].
    e.routing_pass_reason = e.decision.preferred_model +
                            (e.routing_pass ? " in allowed " : " NOT in allowed ") + quoted_list(routes);
    return e;
}

// Nothing checks that the evaluation belongs to this prompt; the caller has to pass the matching
// pair. The latency is not part of the row.
core::Json row_json(const Prompt& prompt, const Evaluation& e) {
    core::Json row;
    row["id"] = prompt.id;
    row["category"] = prompt.category;
    row["expected_mode"] = prompt.expected_mode;
    row["prompt_excerpt"] = excerpt(prompt.prompt);
    row["preferred_model"] = e.decision.preferred_model;
    row["flipped"] = e.decision.flipped;
    row["fired"] = e.decision.fired;
    row["score"] = e.decision.score;
    row["threshold"] = e.decision.threshold;
    row["code_parse_signal"] = e.decision.code_parse_signal;
    row["low_confidence"] = e.decision.low_confidence;
    row["has_code_fence"] = e.signals.has_code_fence;
    row["has_code_markers"] = e.signals.has_code_markers;
    row["char_count"] = e.signals.char_count;
    // This key and the next carry the same value.
    row["expected_routing_pass"] = e.routing_pass;
    row["routing_pass"] = e.routing_pass;
    row["routing_pass_reason"] = e.routing_pass_reason;
    return row;
}

// The reason is the text evaluate() stored; with a default-constructed Evaluation that part would
// be empty.
std::string failure_line(const Prompt& prompt, const Evaluation& e) {
    const auto& d = e.decision;
    return prompt.id + " [" + prompt.category + "]: " + e.routing_pass_reason +
           " (fired=" + quoted_list(d.fired) + ", score=" + std::to_string(d.score) +
           ", code_parse=" + (d.code_parse_signal ? "true" : "false") +
           ", low_conf=" + (d.low_confidence ? "true" : "false") + ")";
}

}  // namespace tarvik::routebench
