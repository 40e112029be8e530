// tarvik_desktop: the side panel. Wiring only; the behaviour lives in src/shell and src/platform.

#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/autostart.hpp"
#include "platform/desktop.hpp"
#include "platform/paths.hpp"
#include "platform/secret_store.hpp"
#include "platform/session_instance.hpp"
#include "platform/start_failure.hpp"
#include "platform/voice_recorder.hpp"
#include "shell/assets.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/llm_key.hpp"
#include "shell/model_server_origin.hpp"
#include "shell/model_server_supervisor.hpp"
#include "shell/startup.hpp"

int main(int argc, char** argv) {
    using namespace tarvik;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto env = platform::process_environment();

    // One panel per session: a later start hands its command line to the running one and ends.
    auto claim = platform::claim_session_instance("app.tarvik.local", args);
    if (const int* handed_over = std::get_if<int>(&claim)) {
        return *handed_over;
    }
    if (shell::asks_only_to_quit(args)) {
        return 0;
    }
    platform::SessionInstance& instance = *std::get<std::unique_ptr<platform::SessionInstance>>(claim);

    shell::AppState state;

    auto data_dir = platform::app_data_dir(env);
    if (!data_dir) {
        return platform::report_start_failure(data_dir.error());
    }
    auto cache_dir = platform::app_cache_dir(env);
    auto program = platform::current_executable();
    if (!cache_dir || !program) {
        return platform::report_start_failure(!cache_dir ? cache_dir.error() : program.error());
    }
    auto autostart = platform::create_autostart(env, *program, {std::string(shell::kMinimizedFlag)});
    if (!autostart) {
        return platform::report_start_failure(autostart.error());
    }

    // The page tells the backend the origin of the model server the user chose; only that origin is kept.
    shell::ModelServerOrigin model_server_origin(*data_dir / "model_server_origin");
    const auto key_store = platform::create_llm_key_store();
    shell::LlmKey llm_key(*key_store);

    const auto assets = shell::embedded_assets();
    platform::DesktopConfig config{
        .title = "Tarvik",
        .width = 380,
        .height = 1080,
        .min_width = 320,
        .min_height = 400,
        .max_width = 380,
        .max_height = 9999,
        .start_url = "app://localhost/index.html",
        .content_security_policy =
            [&model_server_origin] { return shell::content_security_policy(model_server_origin.get()); },
        .web_data_dir = (*data_dir / "webview").string(),
        .web_cache_dir = cache_dir->string(),
        // Tests drive the page through WebDriver; the command line stays "--minimized" only.
        .automation = env("TARVIK_AUTOMATION").value_or("") == "1",
        .trace_startup = env("TARVIK_TRACE_STARTUP").value_or("") == "1",
    };
    auto desktop = platform::create_desktop(
        config, [assets](std::string_view path) { return shell::load_asset(assets, path); });
    if (!desktop) {
        return platform::report_start_failure(desktop.error());
    }
    platform::Desktop& shell_window = **desktop;

    // Under the test switch the microphone is a generated tone, so the real window can record in tests.
    const auto voice = platform::create_voice_recorder(
        config.automation ? platform::VoiceSource::TestTone : platform::VoiceSource::DefaultMicrophone);
    shell::ShellContext context{
        .state = state,
        .window = &shell_window.window(),
        .autostart = **autostart,
        .data_dir = *data_dir,
        .emit = [&shell_window](std::string_view name,
                                const core::Json& payload) { shell_window.emit(name, payload); },
        .voice = voice.get(),
        .llm_key = &llm_key,
        .model_server_origin = &model_server_origin,
        .shortcut_state = [&shell_window] { return shell_window.shortcut_state(); },
    };
    shell::TaskPool workers(2);
    shell::TaskPool blocking(4);
    shell::Dispatcher dispatcher(
        shell::command_table(), context, workers, blocking,
        [&shell_window](std::function<void()> task) { shell_window.post(std::move(task)); });
    shell_window.set_bridge_handler(
        [&dispatcher](std::string_view name, const core::Json& call_args, platform::Reply reply) {
            dispatcher.call(name, call_args, reply);
        });
    shell::attach_window_events(context, shell_window);
    instance.on_later_start([&context, &shell_window](const std::vector<std::string>& later) {
        return shell::on_later_start(context, shell_window, later);
    });

    std::string icon;
    if (auto png = shell::load_asset(assets, "/icons/icon.png")) {
        icon = std::move(png->body);
    }
    // Declared after the window so that quitting stops and joins it before the window goes away.
    std::jthread supervisor;
    const auto start_supervisor = [&] {
        // A configured server that is not the local Ollama is the user's to run; the page watches it.
        if (const auto origin = model_server_origin.get(); origin && !shell::is_local_ollama(*origin)) {
            return;
        }
        supervisor = std::jthread([&context](std::stop_token stop) {
            shell::run_model_server_supervisor(shell::model_server_supervisor_defaults(
                                                   shell::recording_outcome(context.state, context.emit)),
                                               stop);
        });
    };
    auto exit_code = shell_window.run(
        [&] { return shell::set_up(context, shell_window, args, std::move(icon), start_supervisor); });
    if (!exit_code) {
        return platform::report_start_failure(exit_code.error());
    }
    return *exit_code;
}
