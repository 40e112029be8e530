/*
 * Turns a page request into a routing decision: the text, image flag and category become signals,
 * which are passed to decide with an on/off switch and a threshold. The two entry points differ
 * only in where those last two come from.
 */
#include "engine/engine_commands.hpp"

namespace tarvik::engine {

namespace {

RoutingDecision decide_with(const DecideRequest& request, bool enabled, std::int32_t threshold) {
    // The view points into request.category, which outlives this call.
    const auto category =
        parse_category(request.category ? std::optional<std::string_view>(*request.category) : std::nullopt);
    return decide({compute_signals(request.user_text, request.has_image, category), request.fallback,
                   threshold, enabled});
}

}  // namespace

RoutingDecision engine_decide(const DecideRequest& request) {
    return decide_with(request, true, normalise_threshold(request.pass_threshold));
}

RoutingDecision engine_auto_prefer(const DecideRequest& request, const DataDirResult& data_dir) {
    const EngineSettings settings = load_settings_or_defaults(data_dir);
    return decide_with(request, settings.enabled, settings.threshold);
}

}  // namespace tarvik::engine
