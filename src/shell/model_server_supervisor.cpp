/*
 * Makes one pass to find or start the local model server and reports the result as an event. The
 * defaults fill a SupervisorSetup; the run probes its URL, starts the server if needed, waits,
 * probes again and sends the result through the setup's emit. When that emit was wrapped by
 * recording_outcome, the result also lands in AppState, and outcome_json turns a stored result
 * into JSON. The run blocks its thread during both probes and the wait.
 */
#include "shell/model_server_supervisor.hpp"

#include <array>
#include <condition_variable>
#include <iostream>
#include <mutex>

#include "core/http_client.hpp"
#include "platform/process.hpp"

namespace tarvik::shell {

namespace {

std::expected<core::HttpResponse, core::HttpError> probe(const std::string& url,
                                                         std::chrono::milliseconds limit) {
    return core::http_send({"GET", url, {}, {}, limit, true});
}

bool is_success(int status) {
    return status >= 200 && status <= 299;
}

void fail(const SupervisorSetup& setup, const std::string& message) {
    *setup.err << "[tarvik] " << message << "\n" << std::flush;
    setup.emit("ollama-failed", message);
}

}  // namespace

SupervisorSetup model_server_supervisor_defaults(
    std::function<void(std::string_view, const core::Json&)> emit) {
    SupervisorSetup setup;
    setup.probe_url = "http://127.0.0.1:11434/api/tags";
    setup.first_probe_limit = std::chrono::milliseconds(500);
    setup.wait_after_start = std::chrono::seconds(3);
    setup.second_probe_limit = std::chrono::seconds(2);
    setup.start_server = [] {
        static const std::array<std::string, 1> kArgs = {"serve"};
        return platform::spawn_detached("ollama", kArgs);
    };
    setup.emit = std::move(emit);
    setup.out = &std::cout;
    setup.err = &std::cerr;
    return setup;
}

void run_model_server_supervisor(const SupervisorSetup& setup, std::stop_token stop) {
    const auto first = probe(setup.probe_url, setup.first_probe_limit);
    // An error or a status outside 200 to 299 leads to a start attempt, so a 503 from a server
    // already on the port does too.
    if (first && is_success(first->status)) {
        *setup.out << "[tarvik] ollama already up on :11434, skipping sidecar spawn\n" << std::flush;
        setup.emit("ollama-ready", nullptr);
        return;
    }

    const auto started = setup.start_server();
    if (!started) {
        *setup.err << "[tarvik] failed to spawn ollama sidecar: " << started.error() << "\n" << std::flush;
        setup.emit("ollama-failed", "spawn failed: " + started.error());
        return;
    }
    *setup.out << "[tarvik] ollama sidecar spawned, waiting for :11434...\n" << std::flush;

    std::mutex mutex;
    std::unique_lock lock(mutex);
    // Nothing notifies this condition variable and the predicate stays false, so the wait ends
    // only at the time limit or on a stop request. A plain sleep could not be cut short. A stop
    // that came during the first probe ends the wait at once.
    std::condition_variable_any().wait_for(lock, stop, setup.wait_after_start, [] { return false; });
    if (stop.stop_requested()) {
        return;
    }

    const auto second = probe(setup.probe_url, setup.second_probe_limit);
    if (!second) {
        if (second.error().stage == core::HttpError::Stage::Setup) {
            // No console line for this one: the event carries the whole story.
            setup.emit("ollama-failed", "failed to build HTTP client: " + second.error().message);
            return;
        }
        fail(setup,
             "ollama не отвечает на :11434: " + second.error().message + ". Запусти вручную: ollama serve");
        return;
    }
    if (!is_success(second->status)) {
        fail(setup, "ollama :11434 returned " + core::status_text(second->status));
        return;
    }
    *setup.out << "[tarvik] ollama up on :11434\n" << std::flush;
    setup.emit("ollama-ready", nullptr);
}

// The returned function holds `state` by reference, so the AppState must outlive it. Events with
// other names pass through and leave the state alone.
std::function<void(std::string_view, const core::Json&)> recording_outcome(
    AppState& state, std::function<void(std::string_view, const core::Json&)> emit) {
    return [&state, emit = std::move(emit)](std::string_view name, const core::Json& payload) {
        if (name == "ollama-ready") {
            state.set_model_server({ModelServerOutcome::State::Ok, ""});
        } else if (name == "ollama-failed") {
            // The supervisor sends its failures as strings; dump() covers other payloads, which
            // cannot be read as a std::string.
            state.set_model_server({ModelServerOutcome::State::Err,
                                    payload.is_string() ? payload.get<std::string>() : payload.dump()});
        }
        emit(name, payload);
    };
}

core::Json outcome_json(const ModelServerOutcome& outcome) {
    core::Json json = core::Json::object();
    switch (outcome.state) {
        case ModelServerOutcome::State::Pending:
            json["state"] = "pending";
            break;
        case ModelServerOutcome::State::Ok:
            json["state"] = "ok";
            break;
        case ModelServerOutcome::State::Err:
            json["state"] = "err";
            break;
    }
    json["message"] = outcome.message;
    return json;
}

}  // namespace tarvik::shell
