/*
 * Runs one prompt through the whole chain: choose a model, ask the model server for its answer,
 * log the outcome and return everything as JSON. A failed request ends the call before the log
 * step, while a failed log write only shows in log_written and on the diagnostics stream.
 * Durations use the steady clock and timestamps the system clock.
 */
#include "engine/model_invocation.hpp"

#include <chrono>

#include "core/http_client.hpp"
#include "core/utf8.hpp"
#include "engine/ab_log.hpp"

namespace tarvik::engine {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kGenerateTimeout = std::chrono::seconds(120);
// Counted in code points, so the excerpt never ends inside a multi-byte character.
constexpr std::size_t kExcerptCodePoints = 200;

std::uint64_t ms_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A clock set before 1970 gives a negative count, which would wrap to a huge unsigned number; it
// becomes 0 instead.
std::uint64_t unix_ms(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Dropping the slashes lets the caller append "/api/generate" without doubling one: "host//"
// becomes "host".
std::string base_url(const std::optional<std::string>& given) {
    std::string base = given.value_or(std::string(kDefaultModelServerUrl));
    while (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    return base;
}

struct Answer {
    std::string text;
    std::uint64_t http_ms = 0;
};

// http_ms starts before the body is built and ends after the answer is parsed, so it covers more
// than the network time.
std::expected<Answer, std::string> generate(const std::string& url, const std::string& model,
                                            const std::string& prompt) {
    const auto start = Clock::now();
    core::Json body;
    body["model"] = model;
    body["prompt"] = prompt;
    // Without streaming the server sends one JSON object, which is what the single parse below
    // expects.
    body["stream"] = false;
    const core::HttpRequest request{
        "POST",           url, {{"Content-Type", "application/json"}}, core::dump_compact(body),
        kGenerateTimeout, true};
    auto response = core::http_send(request);
    if (!response) {
        // Setup errors are passed on as they are; later ones get the method and URL in front.
        if (response.error().stage == core::HttpError::Stage::Setup) {
            return std::unexpected(response.error().message);
        }
        return std::unexpected("POST " + url + ": " + response.error().message);
    }
    if (response->status < 200 || response->status > 299) {
        return std::unexpected("ollama " + core::status_text(response->status) + ": " + response->body);
    }
    auto answer = core::parse_json_lenient(response->body);
    if (!answer) {
        return std::unexpected("parse ollama response: " + answer.error());
    }
    core::Json& parsed = *answer;
    // The object test comes first because the key lookups only make sense on an object.
    if (!parsed.is_object() || !parsed.contains("response") || !parsed["response"].is_string()) {
        return std::unexpected("no 'response' field");
    }
    return Answer{parsed["response"].get<std::string>(), ms_since(start)};
}

}  // namespace

std::expected<core::Json, std::string> engine_invoke(const InvokeRequest& request,
                                                     const InvokeEnvironment& env) {
    const auto t0 = Clock::now();
    // engine_decide always routes with the switch on, so the stored settings have no effect here.
    const RoutingDecision decision = engine_decide(request.decide);
    const std::uint64_t routing_ms = ms_since(t0);

    auto answer = generate(base_url(request.ollama_url) + "/api/generate", decision.preferred_model,
                           request.decide.user_text);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // Taken before logging, so disk time is not counted; it includes routing and the request.
    const std::uint64_t latency_ms = ms_since(t0);

    // One reading serves the record, the generated task id and the log call, so they agree. With
    // pid 7 at 1000 ms the id is "live-7-1000".
    const auto now = std::chrono::system_clock::now();
    AbRecord record;
    record.ts = unix_ms(now);
    record.task_id =
        request.task_id.value_or("live-" + std::to_string(env.pid) + "-" + std::to_string(unix_ms(now)));
    record.category = request.decide.category.value_or("chat");
    record.model = decision.preferred_model;
    record.latency_ms = latency_ms;
    // Passing means only that the answer is not empty; an empty one is still logged and returned.
    record.passed = !answer->text.empty();
    record.score = decision.score;
    record.fired = decision.fired;
    record.chars = core::count_code_points(request.decide.user_text);
    record.response_excerpt = std::string(core::first_code_points(answer->text, kExcerptCodePoints));

    const std::filesystem::path log = ab_log_path(env.ab_log_env, env.working_dir);
    std::error_code ignored;  // a folder that cannot be made shows up as the write's own error below
    // A bare file name has no parent, and creating an empty path would fail.
    if (log.has_parent_path()) {
        std::filesystem::create_directories(log.parent_path(), ignored);
    }
    const auto written = append_ab_record(log, record, now);
    if (!written && env.diagnostics != nullptr) {
        *env.diagnostics << "engine_invoke: failed to write ab log: " << written.error() << "\n";
    }

    core::Json result;
    result["decision"] = to_json(decision);
    result["response"] = answer->text;
    result["latency_ms"] = latency_ms;
    result["routing_ms"] = routing_ms;
    result["http_ms"] = answer->http_ms;
    result["log_written"] = written.has_value();
    result["log_path"] = log.string();
    result["routing_mode"] = routing_mode_name(decision.preferred_model);
    return result;
}

}  // namespace tarvik::engine
