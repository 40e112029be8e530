/*
 * Writes routing outcomes to a log of JSON lines and moves a stale log aside before adding to it.
 * The path and the current time come from the caller, so nothing here reads the environment or the
 * clock. The age check has to run before the append, because writing renews the modification time
 * it depends on.
 */
#include "engine/ab_log.hpp"

#include <cstdio>

#include "core/files.hpp"
#include "core/utf8.hpp"

namespace tarvik::engine {

namespace {

constexpr auto kQuietWeek = std::chrono::seconds(604800);

}  // namespace

// Every field is written, defaults included, so all lines carry the same keys.
core::Json to_json(const AbRecord& r) {
    core::Json json;
    json["ts"] = r.ts;
    json["task_id"] = r.task_id;
    json["category"] = r.category;
    json["path"] = r.path;
    json["model"] = r.model;
    json["latency_ms"] = r.latency_ms;
    json["passed"] = r.passed;
    json["score"] = r.score;
    json["fired"] = r.fired;
    json["chars"] = r.chars;
    json["response_excerpt"] = r.response_excerpt;
    return json;
}

std::filesystem::path ab_log_path(const std::optional<std::string>& env_value,
                                  const std::optional<std::filesystem::path>& working_dir) {
    // A value that is not valid UTF-8 is ignored and the default path is used.
    if (env_value && core::is_valid_utf8(*env_value)) {
        return *env_value;
    }
    const std::filesystem::path relative = std::filesystem::path("data") / "ab.jsonl";
    return working_dir ? *working_dir / relative : relative;
}

std::string rotated_log_name(std::chrono::system_clock::time_point now) {
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(now)};
    char name[32];
    // Zero padding makes the names sort in date order.
    std::snprintf(name, sizeof name, "ab-%04d-%02u-%02u.jsonl", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return name;
}

std::expected<void, std::string> append_ab_record(const std::filesystem::path& log, const AbRecord& record,
                                                  std::chrono::system_clock::time_point now) {
    std::error_code ec;
    const auto modified = std::filesystem::last_write_time(log, ec);
    // File times may count from another epoch, so they are converted before comparing. A log that
    // does not exist sets ec and skips rotation.
    if (!ec && std::chrono::file_clock::to_sys(modified) < now - kQuietWeek) {
        const std::filesystem::path rotated = log.parent_path() / rotated_log_name(now);
        // A rename would replace an existing file, so when the dated name is taken the old log
        // stays and keeps growing.
        if (!std::filesystem::exists(rotated, ec)) {
            std::filesystem::rename(log, rotated, ec);
            if (ec) {
                // The record is not written when the rename fails.
                return std::unexpected("rotate " + log.string() + ": " + ec.message());
            }
        }
    }
    return core::append_to_file(log, core::dump_compact(to_json(record)) + "\n");
}

}  // namespace tarvik::engine
