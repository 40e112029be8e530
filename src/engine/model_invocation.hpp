#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "core/json.hpp"
#include "engine/engine_commands.hpp"

namespace tarvik::engine {

inline constexpr std::string_view kDefaultModelServerUrl = "http://127.0.0.1:11434";

struct InvokeRequest {
    DecideRequest decide;
    std::optional<std::string> ollama_url;  // trailing slashes are dropped
    std::optional<std::string> task_id;     // "live-{pid}-{ms}" when absent
};

// What the process around the call supplies, so that tests can hand in their own.
struct InvokeEnvironment {
    std::optional<std::string> ab_log_env;  // TARVIK_AB_LOG
    std::optional<std::filesystem::path> working_dir;
    std::uint64_t pid = 0;
    std::ostream* diagnostics = nullptr;  // the "failed to write ab log" line goes here
};

// Routes the prompt, asks the model server's /api/generate for the whole answer with the routed model,
// and appends one A/B log line. The result carries the decision, the answer, the timings, whether the log
// line was written and the routing mode. A failed log write is reported, not an error; every other failure
// is one error text and writes no log line.
std::expected<core::Json, std::string> engine_invoke(const InvokeRequest& request,
                                                     const InvokeEnvironment& env);

}  // namespace tarvik::engine
