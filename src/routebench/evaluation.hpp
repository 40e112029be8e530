#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/prompt_signals.hpp"
#include "engine/routing_decision.hpp"
#include "routebench/prompt_set.hpp"

namespace tarvik::routebench {

// The fallback every prompt is routed against, so route labels are compared with it.
inline constexpr std::string_view kFallbackModel = "default";

struct EngineMode {
    std::string name;  // as typed; "baseline" and "v3-off" are special, anything else is the full engine
    bool enabled = true;
    std::int32_t threshold = engine::kDefaultThreshold;
};

EngineMode engine_mode(std::string_view name);

// Accepts the desktop's lower-case hints and the capitalised names ("CodeEdit", "ToolUse", ...).
std::optional<engine::PromptCategory> parse_hint(std::string_view expected_mode) noexcept;

// The preferred models that count as a pass for an evaluation category.
std::span<const std::string_view> accepted_routes(std::string_view category) noexcept;

// ["default", "fast"]: how route lists and fired lists appear in reasons and failure lines.
std::string quoted_list(std::span<const std::string_view> items);
std::string quoted_list(std::span<const std::string> items);

struct Evaluation {
    engine::PromptSignals signals;
    engine::RoutingDecision decision;
    std::uint64_t latency_us = 0;  // the decision alone
    bool routing_pass = false;
    std::string routing_pass_reason;
};

Evaluation evaluate(const Prompt& prompt, const EngineMode& mode);

core::Json row_json(const Prompt& prompt, const Evaluation& evaluation);

// "{id} [{category}]: {reason} (fired=[...], score=N, code_parse=B, low_conf=B)"
std::string failure_line(const Prompt& prompt, const Evaluation& evaluation);

}  // namespace tarvik::routebench
