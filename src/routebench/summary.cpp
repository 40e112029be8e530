/*
 * Collects the evaluations of a run and turns them into the summary document. Summary::add takes
 * one evaluation at a time and raises the run's totals and those of the prompt's category in the
 * same step, so the categories add up to the totals. The percentile and rate helpers answer zero
 * for a run without prompts. Building the JSON only reads the finished summary.
 */
#include "routebench/summary.hpp"

#include <algorithm>
#include <cmath>

namespace tarvik::routebench {

std::uint64_t percentile(std::vector<std::uint64_t> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto last = values.size() - 1;
    // With ten values last is 9: p = 0.5 gives 4.5, rounded up to index 5, and p = 0.95 gives
    // 8.55, rounded up to index 9, the largest value.
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(last)));
    return values[std::min(index, last)];
}

double rate_pct(std::uint64_t count, std::uint64_t total) noexcept {
    return total == 0 ? 0.0 : static_cast<double>(count) * 100.0 / static_cast<double>(total);
}

void Summary::add(const Prompt& prompt, const Evaluation& e) {
    const auto& d = e.decision;
    ++total;
    // The first prompt of a category creates its entry here, with all counts at zero.
    CategoryStats& c = by_category[prompt.category];
    ++c.n;
    ++c.preferred_models[d.preferred_model];
    if (e.routing_pass) {
        ++routing_pass;
        ++c.routing_pass;
    } else {
        // Only a failed prompt leaves a line, so the number of lines equals total minus
        // routing_pass.
        failures.push_back(failure_line(prompt, e));
    }
    if (d.flipped) {
        ++flipped;
        ++c.flipped;
    }
    if (d.code_parse_signal) {
        ++code_parse_signal;
        ++c.code_parse_signal;
    }
    if (d.low_confidence) {
        ++low_confidence;
        ++c.low_confidence;
    }
    for (const std::string& name : d.fired) {
        ++condition_hits[name];
    }
    latencies_us.push_back(e.latency_us);
}

core::Json summary_json(const Summary& s, const EngineMode& mode, std::uint64_t generated_at_secs,
                        std::uint64_t wall_time_ms) {
    // Made an object from the start, so a run without prompts writes {} here and not null.
    core::Json by_category = core::Json::object();
    for (const auto& [category, c] : s.by_category) {
        core::Json stats;
        stats["n"] = c.n;
        stats["routing_pass"] = c.routing_pass;
        stats["flipped"] = c.flipped;
        stats["preferred_models"] = c.preferred_models;
        stats["code_parse_signal"] = c.code_parse_signal;
        stats["low_confidence"] = c.low_confidence;
        by_category[category] = std::move(stats);
    }
    core::Json json;
    // An ISO-looking stamp with the raw epoch seconds in the seconds field: readers of earlier summaries
    // parse it this way.
    json["generated_at"] = "1970-01-01T00:00:" + std::to_string(generated_at_secs) + "Z+epoch_marker";
    json["engine_mode"] = mode.name;
    json["pass_threshold"] = mode.threshold;
    json["total_prompts"] = s.total;
    json["by_category"] = std::move(by_category);
    json["flipped_total"] = s.flipped;
    json["flipped_rate_pct"] = rate_pct(s.flipped, s.total);
    json["routing_pass_total"] = s.routing_pass;
    json["routing_pass_rate_pct"] = rate_pct(s.routing_pass, s.total);
    json["code_parse_signal_count"] = s.code_parse_signal;
    json["low_confidence_count"] = s.low_confidence;
    json["condition_hits"] = core::Json(s.condition_hits);
    json["failures"] = s.failures;
    json["wall_time_ms"] = wall_time_ms;
    return json;
}

}  // namespace tarvik::routebench
