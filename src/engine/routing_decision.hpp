#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/prompt_signals.hpp"

namespace tarvik::engine {

inline constexpr std::int32_t kDefaultThreshold = 5;
inline constexpr std::int32_t kMinThreshold = 4;
inline constexpr std::int32_t kMaxThreshold = 20;

struct DecisionInputs {
    PromptSignals signals;
    std::string fallback;                        // compared byte for byte with the route labels
    std::int32_t threshold = kDefaultThreshold;  // used unchanged
    bool enabled = true;
};

struct RoutingDecision {
    std::string preferred_model;
    std::string fallback_model;
    std::vector<std::string> fired;
    std::int32_t score = 0;
    std::int32_t threshold = 0;
    bool flipped = false;
    bool code_parse_signal = false;
    bool low_confidence = false;

    bool operator==(const RoutingDecision&) const = default;
};

RoutingDecision decide(const DecisionInputs& inputs);

// Absent gives the default; anything else is clamped into the range desktop callers accept.
std::int32_t normalise_threshold(std::optional<std::int64_t> threshold) noexcept;

// "vision" -> "Vision", "code" -> "CodeEdit", "fast" -> "QuickAnswer", "large" -> "Reasoning", else
// "Default".
std::string_view routing_mode_name(std::string_view route_label) noexcept;

core::Json to_json(const RoutingDecision& decision);

}  // namespace tarvik::engine
