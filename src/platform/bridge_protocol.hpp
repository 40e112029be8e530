#pragma once

// What travels between the page and a web-view host, whatever carries it: the calls the page makes,
// the answers going back, the events pushed to it and the scripts every host runs in it.
//
// WebKit's script message handler answers each call itself; WebView2 has a one-way message channel,
// so there the page numbers its calls and the host's answers carry that number back.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tarvik::platform {

struct BridgeCall {
    std::string command;
    core::Json args;               // an object; {} when the call had none
    std::optional<core::Json> id;  // the page's number for the call, where the channel needs one
};

// Calls the host answers itself instead of handing them to the backend.
enum class HostCommand {
    None,
    StartDrag,     // move the window with the pointer button that is down
    FramePainted,  // the page has put its first frame on the screen
};

inline constexpr std::string_view kForeignCaller = "calls are accepted only from the panel's page";
inline constexpr std::string_view kBackendNotReady = "the backend is not ready";

// A message from the page: {command, args?, id?}.
std::expected<BridgeCall, std::string> parse_bridge_call(const core::Json& message);

HostCommand host_command(std::string_view command);

// An answer for a numbered call: {"id": id, "result": value} or {"id": id, "error": text}.
core::Json bridge_answer(const core::Json& id, const std::expected<core::Json, std::string>& result);

// Defined before any page script runs; emit_script calls it. It keeps what was sent, so the page's
// subscriptions hear events that came before them (the page's bridge replays them).
extern const std::string_view kEventHubScript;

// The script that delivers one event to the page.
std::string emit_script(std::string_view name, const core::Json& payload);

// Events sent while the page is still loading wait until it has loaded: the model server's verdict can
// come before the page has subscribed, and the page never asks for it again. Used on the event-loop
// thread only.
class PageScriptQueue {
  public:
    explicit PageScriptQueue(std::function<void(const std::string&)> run) : run_(std::move(run)) {}
    // Runs the script now when the page has loaded, else once it has.
    void send(std::string script);
    // By the end of the first load the page's scripts have run and its subscriptions exist.
    void page_loaded();
    bool loaded() const { return loaded_; }

  private:
    std::function<void(const std::string&)> run_;
    std::vector<std::string> waiting_;
    bool loaded_ = false;
};

// `post` is the host's function that sends a message to itself from the page
// ("window.webkit.messageHandlers.tarvik.postMessage").
// Two animation frames after the page's first script ran, a frame of the page is on the screen.
std::string first_frame_script(std::string_view post);
// Benchmarks: one command as soon as the page has loaded, to time the first answer.
std::string startup_probe_script(std::string_view post);

}  // namespace tarvik::platform
