/*
 * Scores a prompt's signals and picks a route label to use in place of the caller's fallback
 * model. decide adds weights for an image, code and length plus a bonus for a category hint, and
 * offers labels in order of priority, so the order of its blocks matters. The other functions
 * clamp a threshold, name a route and turn a decision into JSON.
 */
#include "engine/routing_decision.hpp"

#include <algorithm>

namespace tarvik::engine {

namespace {

// One weight alone meets the default threshold of 5, whereas the category bonus of 3 stays below
// even the minimum of 4. The highest sum is 5 + 5 + 5 + 3 = 18, since short and long exclude each
// other, so a threshold of 19 or 20 never flips.
constexpr std::int32_t kImageWeight = 5;
constexpr std::int32_t kCodeEditWeight = 5;
constexpr std::int32_t kShortWeight = 5;
constexpr std::int32_t kLongWeight = 5;
constexpr std::int32_t kCategoryBonus = 3;
constexpr std::uint64_t kShortBelow = 60;
constexpr std::uint64_t kLongAbove = 600;

// Labels only replace the caller's model while nothing of higher priority has: vision, code, then length.
void prefer(std::string& preferred, const std::string& fallback, std::string_view label) {
    if (preferred == fallback) {
        preferred = label;
    }
}

}  // namespace

RoutingDecision decide(const DecisionInputs& inputs) {
    const PromptSignals& s = inputs.signals;
    RoutingDecision d;
    d.preferred_model = inputs.fallback;
    d.fallback_model = inputs.fallback;
    d.threshold = inputs.threshold;
    if (!inputs.enabled) {
        return d;
    }
    // At most five entries: vision, two for code, one for length and one for tool calls.
    d.fired.reserve(5);

    d.code_parse_signal = code_parse_signal(s.text);
    const bool imperative = has_edit_imperative(s.text);

    if (s.has_image) {
        d.fired.emplace_back("vision");
        d.preferred_model = "vision";
        d.score = kImageWeight;
    }

    const bool code_edit_hint = s.category == PromptCategory::CodeEdit;
    std::string_view code_route_tag;
    if (s.has_code_fence || d.code_parse_signal) {
        code_route_tag = d.code_parse_signal ? "code-parse-confirmed" : "code-edit";
    } else if (code_edit_hint && s.has_code_markers && imperative) {
        code_route_tag = "code-parse-pending";
        d.low_confidence = true;
    } else if (code_edit_hint && s.has_code_markers) {
        // Recorded for the report only: neither this entry nor the marker one below adds score or
        // a label.
        d.fired.emplace_back("code-edit-rejected");
    } else if (s.has_code_markers) {
        d.fired.emplace_back("code-edit-marker");
    }
    if (!code_route_tag.empty()) {
        d.fired.emplace_back("code-edit");
        d.fired.emplace_back(code_route_tag);
        prefer(d.preferred_model, inputs.fallback, "code");
        d.score += kCodeEditWeight;
    }

    // An empty prompt and lengths from 60 to 600 are neutral; a code marker also keeps a brief
    // prompt from counting as short.
    if (s.char_count >= 1 && s.char_count < kShortBelow && !s.has_code_markers) {
        d.fired.emplace_back("short");
        d.score += kShortWeight;
        prefer(d.preferred_model, inputs.fallback, "fast");
    } else if (s.char_count > kLongAbove) {
        d.fired.emplace_back("long");
        d.score += kLongWeight;
        prefer(d.preferred_model, inputs.fallback, "large");
    }

    if (s.category) {
        d.score += kCategoryBonus;
    }
    if (s.has_tool_call_pattern) {
        d.fired.emplace_back("tool-call-pattern");
    }

    // With fallback "code", threshold 5 and a fenced prompt of 100 characters the score is 5, yet
    // nothing flips because both models are equal.
    d.flipped = d.score >= d.threshold && d.preferred_model != d.fallback_model;
    return d;
}

std::int32_t normalise_threshold(std::optional<std::int64_t> threshold) noexcept {
    if (!threshold) {
        return kDefaultThreshold;
    }
    // Clamping in 64 bits before narrowing keeps huge values from wrapping: 4294967301 gives 20,
    // not 5.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(*threshold, kMinThreshold, kMaxThreshold));
}

std::string_view routing_mode_name(std::string_view route_label) noexcept {
    if (route_label == "vision") {
        return "Vision";
    }
    if (route_label == "code") {
        return "CodeEdit";
    }
    if (route_label == "fast") {
        return "QuickAnswer";
    }
    if (route_label == "large") {
        return "Reasoning";
    }
    return "Default";
}

core::Json to_json(const RoutingDecision& decision) {
    core::Json json;
    json["preferred_model"] = decision.preferred_model;
    json["fallback_model"] = decision.fallback_model;
    json["fired"] = decision.fired;
    json["score"] = decision.score;
    json["threshold"] = decision.threshold;
    json["flipped"] = decision.flipped;
    json["code_parse_signal"] = decision.code_parse_signal;
    json["low_confidence"] = decision.low_confidence;
    return json;
}

}  // namespace tarvik::engine
