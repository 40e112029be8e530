#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine_settings.hpp"
#include "engine/routing_decision.hpp"

namespace tarvik::engine {

// What the page sends with every chat turn: the text, the model it is about to use, whether an image is
// attached, and optionally a category hint ("code-edit", ...) and a threshold.
struct DecideRequest {
    std::string user_text;
    std::string fallback;
    bool has_image = false;
    std::optional<std::string> category;
    std::optional<std::int64_t> pass_threshold;  // clamped to 4..20; absent gives 5
};

RoutingDecision engine_decide(const DecideRequest& request);

// The same decision with the stored settings (switched off gives the baseline decision); the request's
// threshold is not used.
RoutingDecision engine_auto_prefer(const DecideRequest& request, const DataDirResult& data_dir);

}  // namespace tarvik::engine
