#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "routebench/evaluation.hpp"

namespace tarvik::routebench {

struct CategoryStats {
    std::uint64_t n = 0;
    std::uint64_t routing_pass = 0;
    std::uint64_t flipped = 0;
    std::map<std::string, std::uint64_t> preferred_models;  // sorted by model text
    std::uint64_t code_parse_signal = 0;
    std::uint64_t low_confidence = 0;
};

// Index ceil(p * (n - 1)) of the ascending values, limited to the last; 0 without values.
std::uint64_t percentile(std::vector<std::uint64_t> values, double p);

double rate_pct(std::uint64_t count, std::uint64_t total) noexcept;

// Counts over all evaluated prompts, in prompt order.
struct Summary {
    std::uint64_t total = 0;
    std::uint64_t routing_pass = 0;
    std::uint64_t flipped = 0;
    std::uint64_t code_parse_signal = 0;
    std::uint64_t low_confidence = 0;
    std::map<std::string, CategoryStats> by_category;     // sorted by category text
    std::map<std::string, std::uint64_t> condition_hits;  // a name fired twice in one row counts twice
    std::vector<std::string> failures;
    std::vector<std::uint64_t> latencies_us;

    void add(const Prompt& prompt, const Evaluation& evaluation);
};

core::Json summary_json(const Summary& summary, const EngineMode& mode, std::uint64_t generated_at_secs,
                        std::uint64_t wall_time_ms);

}  // namespace tarvik::routebench
