/*
 * Builds the two closing texts of a run as strings and leaves the writing to the caller. Both go
 * through the same helpers for rates and latencies, so a figure reads the same in the progress
 * lines and in the table. The counts arrive ready in the Summary; only the percentages are worked
 * out here, through rate_pct.
 */
#include "routebench/report.hpp"

#include <cstdio>
#include <string_view>

namespace tarvik::routebench {

namespace {

// Counts bytes and never cuts: a text longer than the width pushes the rest of its row to the
// right, and UTF-8 text outside ASCII gets fewer spaces than its visible width needs.
std::string left(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width) {
        out.append(width - out.size(), ' ');
    }
    return out;
}

std::string right(std::string_view text, std::size_t width) {
    std::string out;
    if (text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out += text;
    return out;
}

std::string right(std::uint64_t value, std::size_t width) {
    return right(std::to_string(value), width);
}

// The callers pass percentages, so 32 bytes are ample, and snprintf would cut a longer text
// instead of overrunning the buffer. 2 passes out of 3 prompts come out as "66.7".
std::string one_decimal(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string latencies(const RunFigures& f) {
    return std::to_string(f.p50_us) + "\u00b5s / " + std::to_string(f.p95_us) + "\u00b5s";
}

std::string totals(const Summary& s) {
    return "routing_pass=" + std::to_string(s.routing_pass) + "/" + std::to_string(s.total) + " (" +
           one_decimal(rate_pct(s.routing_pass, s.total)) + "%), flipped=" + std::to_string(s.flipped) +
           " (" + one_decimal(rate_pct(s.flipped, s.total)) + "%)";
}

}  // namespace

std::string progress_report(const Summary& s, const RunFigures& f) {
    std::string out;
    out += "[Z58] results: " + f.results_path + "\n";
    out += "[Z58] summary: " + f.summary_path + "\n";
    out += "[Z58] routing p50/p95: " + latencies(f) + " (" + std::to_string(s.total) + " prompts in " +
           std::to_string(f.wall_time_ms) + "ms)\n";
    out += "[Z58] " + totals(s) + ", code_parse_signal=" + std::to_string(s.code_parse_signal) +
           ", low_confidence=" + std::to_string(s.low_confidence) + "\n";
    return out;
}

std::string table_report(const Summary& s, const EngineMode& mode, const RunFigures& f) {
    std::string out = "\n";
    out += "=== Z58 Eval: engine_mode=" + mode.name + " (threshold=" + std::to_string(mode.threshold) +
           ") ===\n";
    out += left("category", 20) + " " + right("n", 4) + " " + right("routing_pass", 12) + " " +
           right("flipped", 10) + " " + right("parse_signal", 14) + " " + right("preferred_models", 18) +
           "\n";
    for (const auto& [category, c] : s.by_category) {
        std::string models;
        for (const auto& [model, count] : c.preferred_models) {
            // The separator goes before each model except the first, which is the one that still
            // finds the text empty: two models give "a=3, b=1".
            models += (models.empty() ? "" : ", ") + model + "=" + std::to_string(count);
        }
        out += left(category, 20) + " " + right(c.n, 4) + " " + right(c.routing_pass, 4) + "/" +
               std::to_string(c.n) + " " + right(c.flipped, 10) + " " + right(c.code_parse_signal, 14) +
               "   [" + models + "]\n";
    }
    out += "\nTOTAL: " + totals(s) + "\n";
    out += "code_parse_signal: " + std::to_string(s.code_parse_signal) +
           ", low_confidence: " + std::to_string(s.low_confidence) + "\n";
    out += "routing latency p50/p95: " + latencies(f) + "\n";
    return out;
}

}  // namespace tarvik::routebench
