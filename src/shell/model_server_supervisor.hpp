#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <ostream>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "shell/app_state.hpp"

namespace tarvik::shell {

// Everything the supervisor touches, so tests can point it at a loopback port of their own and record
// what it sends; the program uses model_server_supervisor_defaults().
struct SupervisorSetup {
    std::string probe_url;
    std::chrono::milliseconds first_probe_limit{0};
    std::chrono::milliseconds wait_after_start{0};
    std::chrono::milliseconds second_probe_limit{0};
    std::function<std::expected<void, std::string>()> start_server;  // "ollama serve", detached
    std::function<void(std::string_view event, const core::Json& payload)> emit;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

// http://127.0.0.1:11434/api/tags, 500 ms, 3 s, 2 s, the platform's detached spawn of "ollama serve",
// standard output and error; `emit` is the caller's.
SupervisorSetup model_server_supervisor_defaults(
    std::function<void(std::string_view, const core::Json&)> emit);

// Once per start of the panel: finds a running model server or starts one, checks once more after the
// wait, and sends exactly one of "ollama-ready" or "ollama-failed". Blocking: run it off the event loop.
// A stop request (the panel quitting) cuts the wait short and sends nothing more; a server it started
// keeps running.
void run_model_server_supervisor(const SupervisorSetup& setup, std::stop_token stop = {});

// The supervisor's `emit` that also keeps its outcome in `state`, before the event goes out, so a page
// that asks afterwards (model_server_status) hears what an earlier page was sent.
std::function<void(std::string_view, const core::Json&)> recording_outcome(
    AppState& state, std::function<void(std::string_view, const core::Json&)> emit);

// {"state": "pending" | "ok" | "err", "message": text}
core::Json outcome_json(const ModelServerOutcome& outcome);

}  // namespace tarvik::shell
