#pragma once

#include <cstdint>
#include <string>

#include "routebench/evaluation.hpp"
#include "routebench/summary.hpp"

namespace tarvik::routebench {

struct RunFigures {
    std::string results_path;
    std::string summary_path;
    std::uint64_t p50_us = 0;
    std::uint64_t p95_us = 0;
    std::uint64_t wall_time_ms = 0;
};

// The closing lines for standard error: file paths, latencies and totals.
std::string progress_report(const Summary& summary, const RunFigures& figures);

// The table for standard output, one row per category in category order.
std::string table_report(const Summary& summary, const EngineMode& mode, const RunFigures& figures);

}  // namespace tarvik::routebench
