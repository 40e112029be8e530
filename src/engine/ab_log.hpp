#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tarvik::engine {

// One routing outcome of a model call, compared offline between routing variants.
struct AbRecord {
    std::uint64_t ts = 0;  // Unix milliseconds
    std::string task_id;
    std::string category;
    std::string path = "v3";
    std::string model;
    std::uint64_t latency_ms = 0;
    bool passed = false;
    std::int32_t score = 0;
    std::vector<std::string> fired;
    std::uint64_t chars = 0;
    std::string response_excerpt;
};

core::Json to_json(const AbRecord& record);

// TARVIK_AB_LOG when set to valid UTF-8, else {working dir}/data/ab.jsonl, else the relative data/ab.jsonl.
std::filesystem::path ab_log_path(const std::optional<std::string>& env_value,
                                  const std::optional<std::filesystem::path>& working_dir);

// "ab-{YYYY}-{MM}-{DD}.jsonl" for the UTC date of `now`.
std::string rotated_log_name(std::chrono::system_clock::time_point now);

// A log untouched for more than a week is first renamed to its dated name (unless that name is taken),
// then the record is appended as one compact line.
std::expected<void, std::string> append_ab_record(const std::filesystem::path& log, const AbRecord& record,
                                                  std::chrono::system_clock::time_point now);

}  // namespace tarvik::engine
