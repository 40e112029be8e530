/*
 * Defines the messages and scripts exchanged between the web page and the host program. Calls from
 * the page are checked by parse_bridge_call and answered through bridge_answer, while events go
 * the other way as scripts from emit_script that call the hub. PageScriptQueue holds scripts back
 * until the page has loaded.
 */
#include "platform/bridge_protocol.hpp"

#include <utility>

namespace tarvik::platform {

// The "||" keeps an existing hub and its log if the script runs again. The log stops at 64
// entries; events are still dispatched after that.
const std::string_view kEventHubScript = R"JS(
window.__tarvik = window.__tarvik || {
  sent: [],
  emit(name, payload) {
    if (this.sent.length < 64) this.sent.push([name, payload]);
    window.dispatchEvent(new CustomEvent('tarvik:' + name, { detail: payload }));
  }
};
)JS";

std::expected<BridgeCall, std::string> parse_bridge_call(const core::Json& message) {
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string() ||
        (message.contains("args") && !message["args"].is_object())) {
        return std::unexpected("a call needs the form {command, args}");
    }
    BridgeCall call{.command = message["command"].get<std::string>(),
                    .args = message.contains("args") ? message["args"] : core::Json::object(),
                    .id = std::nullopt};
    // The id is copied whatever its type; without one it stays unset, which differs from an
    // explicit null.
    if (message.contains("id")) {
        call.id = message["id"];
    }
    return call;
}

HostCommand host_command(std::string_view command) {
    if (command == "start_drag") {
        return HostCommand::StartDrag;
    }
    if (command == "frame_painted") {
        return HostCommand::FramePainted;
    }
    return HostCommand::None;
}

// An answer holds either "result" or "error", never both, and echoes the id.
core::Json bridge_answer(const core::Json& id, const std::expected<core::Json, std::string>& result) {
    core::Json answer = core::Json::object();
    answer["id"] = id;
    if (result) {
        answer["result"] = *result;
    } else {
        answer["error"] = result.error();
    }
    return answer;
}

std::string emit_script(std::string_view name, const core::Json& payload) {
    // On a page without the hub the guard makes the script do nothing. Dumping the name as JSON
    // quotes and escapes it.
    return "window.__tarvik && window.__tarvik.emit(" + core::dump_compact(core::Json(name)) + ", " +
           core::dump_compact(payload) + ")";
}

void PageScriptQueue::send(std::string script) {
    if (loaded_) {
        run_(script);
    } else {
        waiting_.push_back(std::move(script));
    }
}

void PageScriptQueue::page_loaded() {
    // A repeated load signal returns here, so waiting scripts run once, in the order they were
    // sent.
    if (std::exchange(loaded_, true)) {
        return;
    }
    for (const std::string& script : std::exchange(waiting_, {})) {
        run_(script);
    }
}

std::string first_frame_script(std::string_view post) {
    // The inner callback runs a frame after the outer one, when the first frame has had its turn
    // to be painted.
    return "requestAnimationFrame(() => requestAnimationFrame(() => " + std::string(post) +
           "({command: 'frame_painted'})));";
}

std::string startup_probe_script(std::string_view post) {
    return std::string(post) + "({command: 'get_autostart', args: {}});";
}

}  // namespace tarvik::platform
