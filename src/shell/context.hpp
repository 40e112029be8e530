#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/json.hpp"
#include "platform/autostart.hpp"
#include "platform/desktop.hpp"
#include "platform/voice_recorder.hpp"
#include "platform/window.hpp"
#include "shell/app_state.hpp"

namespace tarvik::shell {

class LlmKey;
class ModelServerOrigin;

// What the handlers and panel operations work with. The window is absent when the commands run
// without the panel (tarvik-invoke); the panel operations then only keep the flag.
struct ShellContext {
    AppState& state;
    platform::PanelWindow* window = nullptr;
    platform::Autostart& autostart;
    std::expected<std::filesystem::path, std::string> data_dir;
    // Sends an event to the page; a no-op without the panel.
    std::function<void(std::string_view name, const core::Json& payload)> emit;
    // The voice memo recorder; absent without the panel.
    platform::VoiceRecorder* voice = nullptr;
    // The model server's key and the origin the page may connect to; absent without the panel.
    LlmKey* llm_key = nullptr;
    ModelServerOrigin* model_server_origin = nullptr;
    // What became of the global shortcut; absent without the panel, which has none then.
    std::function<platform::ShortcutState()> shortcut_state = {};
};

}  // namespace tarvik::shell
