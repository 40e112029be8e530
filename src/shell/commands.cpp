// The rows of the command table and their handlers. Handlers are plain functions of typed arguments;
// they never touch the web view.

#include <chrono>
#include <type_traits>

#include <iostream>

#include "agent/find_app.hpp"
#include "agent/games.hpp"
#include "agent/inventory.hpp"
#include "agent/launch.hpp"
#include "core/base64.hpp"
#include "core/png.hpp"
#include "engine/code_probe.hpp"
#include "engine/engine_commands.hpp"
#include "engine/model_invocation.hpp"
#include "knowledge/habr.hpp"
#include "knowledge/web_search.hpp"
#include "knowledge/youtube.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/process.hpp"
#include "platform/system_probe.hpp"
#include "shell/command_table.hpp"
#include "shell/llm_key.hpp"
#include "shell/model_server_origin.hpp"
#include "shell/model_server_supervisor.hpp"
#include "shell/panel.hpp"
#include "shell/screen_capture.hpp"
#include "system/file_tools.hpp"
#include "system/system_info.hpp"

namespace tarvik::shell {
namespace {

// g++ 12's std::expected has no transform(), hence this small helper.
template <typename T>
CommandResult as_json(const std::expected<T, std::string>& result) {
    // A failure keeps its text unchanged and becomes the command's error. On success the value is
    // converted directly, so T must be void or a type that core::Json can be built from; handlers
    // whose results need a to_json call write the error branch out themselves.
    if (!result) {
        return std::unexpected(result.error());
    }
    // The choice has to be made at compile time: a void result has no value to unwrap, so the
    // other branch would not compile for it. Such a success is answered with JSON null, which rows
    // such as cmd_show declare as their result type.
    if constexpr (std::is_void_v<T>) {
        return core::Json(nullptr);
    } else {
        return core::Json(*result);
    }
}

CommandResult cmd_show(ShellContext& context) {
    return as_json(show_panel(context));
}

CommandResult cmd_hide(ShellContext& context) {
    return as_json(hide_panel(context));
}

CommandResult cmd_toggle(ShellContext& context) {
    return as_json(toggle_panel(context));
}

CommandResult shortcut_state(const ShellContext& context) {
    // The state query is an optional callback; when none is set, the answer is the same as for
    // Unavailable. That case leaves the switch with break, so the final return serves both ways of
    // having no shortcut.
    switch (context.shortcut_state ? context.shortcut_state() : platform::ShortcutState::Unavailable) {
        case platform::ShortcutState::Bound:
            return core::Json("bound");
        case platform::ShortcutState::Pending:
            return core::Json("pending");
        case platform::ShortcutState::Unavailable:
            break;
    }
    return core::Json("unavailable");
}

CommandResult get_autostart(ShellContext& context) {
    return as_json(context.autostart.is_enabled());
}

CommandResult set_autostart(ShellContext& context, bool enabled) {
    auto changed = enabled ? context.autostart.enable() : context.autostart.disable();
    if (!changed) {
        return std::unexpected(changed.error());
    }
    // The answer is read back through is_enabled and does not simply echo the argument. An error
    // from this step therefore does not mean that nothing changed: the call above has already
    // succeeded by then.
    return get_autostart(context);
}

void open_file_dialog(ShellContext& context, const std::string& title, platform::Reply reply) {
    // Without a window the reply is given at once. The return after it matters twice: it keeps the
    // call to a single answer, and it keeps the null window from being used below.
    if (context.window == nullptr) {
        reply(std::unexpected("file dialog: there is no panel window to open it over"));
        return;
    }
    // The callback keeps its own copy of the reply, because the user may answer long after this
    // function has returned. A captured reference would then point to a parameter that no longer
    // exists.
    context.window->choose_file(title, [reply](platform::FileChoice choice) {
        if (!choice) {
            reply(std::unexpected("file dialog: " + choice.error()));
        } else {
            // The choice has two layers: the outer one separates failure from success, the inner
            // one tells whether there is a path at all. An empty inner value is a normal answer,
            // sent as null and not as an error. The double star unwraps both layers.
            reply(choice->has_value() ? core::Json(**choice) : core::Json(nullptr));
        }
    });
}

// The clipboard's picture as a PNG data URL, or null when it holds none.
void read_clipboard_image(ShellContext& context, platform::Reply reply) {
    if (context.window == nullptr) {
        reply(std::unexpected("clipboard: there is no panel window"));
        return;
    }
    // The callback has four ends (read error, no picture, encoding error, finished data URL), and
    // each sends exactly one reply. The early returns keep a second reply from following the
    // first.
    context.window->read_clipboard_image([reply](platform::ClipboardImage image) {
        if (!image) {
            reply(std::unexpected("clipboard: " + image.error()));
            return;
        }
        if (!image->has_value()) {
            reply(core::Json(nullptr));
            return;
        }
        // Refers to the callback's own parameter, so it is valid only until the callback returns.
        // The PNG is made here and then, and the pixels are not kept.
        const core::RgbaPixels& pixels = **image;
        auto png = core::encode_png(pixels.width, pixels.height, pixels.data);
        if (!png) {
            reply(std::unexpected("clipboard: encode png: " + png.error()));
            return;
        }
        // Base64 turns 3 bytes into 4 characters, so a PNG of 300 bytes adds 400 characters after
        // the prefix. The whole picture travels to the page inside this one answer.
        reply(core::Json("data:image/png;base64," + core::base64_encode(*png)));
    });
}

// The recorder answers the page through two events: "voice-level" (0..1) while it records, and
// "voice-error" (the message) when the recording breaks off.
CommandResult voice_start(ShellContext& context) {
    if (context.voice == nullptr) {
        return std::unexpected("voice_start: no recorder without the panel");
    }
    // The two callbacks can run after this handler has returned, so each holds a copy of the emit
    // function and neither refers to the context.
    auto emit = context.emit;
    auto started =
        context.voice->start({[emit](double level) { emit("voice-level", level); },
                              [emit](const std::string& message) { emit("voice-error", message); }});
    if (!started) {
        return std::unexpected(started.error());
    }
    // The page receives this as a number. voice_stop and voice_destroy in turn expect a number
    // under the key "recording", which tells the recorder which recording is meant.
    return core::Json(*started);
}

CommandResult voice_stop(ShellContext& context, std::uint32_t recording_id) {
    if (context.voice == nullptr) {
        return std::unexpected("voice_stop: no recorder without the panel");
    }
    auto recording = context.voice->stop(recording_id);
    if (!recording) {
        return std::unexpected(recording.error());
    }
    core::Json result = core::Json::object();
    result["mime_type"] = recording->mime_type;
    result["base64"] = core::base64_encode(std::string_view(recording->bytes));
    // The size of the recording itself, not of its encoded text: 3000 recorded bytes give 4000
    // base64 characters, and this field says 3000.
    result["bytes"] = recording->bytes.size();
    return result;
}

CommandResult voice_destroy(ShellContext& context, std::uint32_t recording_id) {
    // Unlike starting and stopping, discarding without a recorder is no error, since there is
    // nothing to discard. The answer is null in both cases, so the page can call this as cleanup
    // without handling a failure.
    if (context.voice != nullptr) {
        context.voice->destroy(recording_id);
    }
    return core::Json(nullptr);
}

CommandResult capture_screen() {
    const auto env = platform::process_environment();
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The shell:: qualifier is needed: the bare name would find this handler, which takes no
    // arguments, and hide the function declared in screen_capture.hpp. The monitor capture is
    // handed over as a function with its own copy of the environment, next to the process id and
    // the current time in milliseconds.
    return shell::capture_screen({[env] { return platform::capture_first_monitor(env); }, env,
                                  platform::current_process_id(),
                                  std::chrono::duration_cast<std::chrono::milliseconds>(now).count()});
}

CommandResult parse_code(std::string_view source, std::optional<std::string_view> language) {
    auto report = engine::parse_code(source, language);
    if (!report) {
        return std::unexpected(report.error());
    }
    return engine::to_json(*report);
}

engine::DecideRequest decide_request(const Args& a, bool with_threshold) {
    engine::DecideRequest request{a.string("userText"), a.string("fallback"), a.boolean("hasImage"),
                                  a.optional_string("category"), std::nullopt};
    // Only rows that list passThreshold may ask for it. validate_args does not look at unlisted
    // keys, so for engine_auto_prefer a string under that name would arrive unchecked and the
    // typed read would fail. There the request keeps an empty threshold instead.
    if (with_threshold) {
        request.pass_threshold = a.optional_int32("passThreshold");
    }
    return request;
}

CommandResult engine_get_settings(ShellContext& context) {
    auto settings = engine::load_settings(context.data_dir, std::cerr);
    if (!settings) {
        return std::unexpected(settings.error());
    }
    return engine::to_json(*settings);
}

CommandResult engine_set_settings(ShellContext& context, bool enabled, std::int32_t threshold) {
    // The page gets the settings that store_settings returns, not its own arguments, so the answer
    // reflects whatever that step made of them.
    auto settings = engine::store_settings(context.data_dir, enabled, threshold);
    if (!settings) {
        return std::unexpected(settings.error());
    }
    return engine::to_json(*settings);
}

CommandResult engine_invoke(const Args& a) {
    // Asking for the working directory can fail, for example when it has been deleted. The error
    // code keeps that from throwing, and the invocation goes on with an empty optional instead of
    // a path.
    std::error_code ec;
    const std::filesystem::path working_dir = std::filesystem::current_path(ec);
    const engine::InvokeEnvironment env{platform::process_environment()("TARVIK_AB_LOG"),
                                        ec ? std::nullopt : std::optional(working_dir),
                                        platform::current_process_id(), &std::cerr};
    // The engine:: qualifier keeps this from naming the handler itself. The threshold is included
    // in the request because the engine_invoke row lists it; the URL and the task id stay empty
    // when the page leaves them out.
    return engine::engine_invoke(
        {decide_request(a, true), a.optional_string("ollamaUrl"), a.optional_string("taskId")}, env);
}

// The knowledge tools read their outside addresses from the environment on every call, so a mirror
// configured for a new process needs no restart of anything else.
CommandResult web_search(const Args& a) {
    const auto endpoints = knowledge::web_search_endpoints(platform::process_environment());
    // A missing limit is passed on as an empty optional, so the default is not chosen in this
    // handler. The endpoints are new for each call, while the cache comes from a function shared
    // by all of them.
    auto result = knowledge::web_search(a.string("query"), a.optional_uint32("limit"),
                                        {endpoints, knowledge::process_web_search_cache(), std::cerr});
    if (!result) {
        return std::unexpected(result.error());
    }
    return knowledge::to_json(*result);
}

CommandResult youtube_latest(const Args& a) {
    const auto endpoints = knowledge::youtube_endpoints(platform::process_environment());
    // There is no error branch here, unlike in the two searches beside it: the result is converted
    // directly, so a failed lookup can show itself to the page only inside that result.
    return knowledge::to_json(
        knowledge::youtube_latest(a.string("query"), a.optional_uint32("max"), endpoints));
}

CommandResult search_habr(const Args& a) {
    const auto endpoints = knowledge::habr_endpoints(platform::process_environment());
    auto result = knowledge::search_habr(a.string("query"), a.optional_uint32("limit"), endpoints);
    if (!result) {
        return std::unexpected(result.error());
    }
    return knowledge::to_json(*result);
}

CommandResult llm_key_get(ShellContext& context) {
    // The key store is a pointer that may be null when the program runs without its panel. The
    // check turns that into a readable error here and in llm_key_set, before the pointer is used.
    if (context.llm_key == nullptr) {
        return std::unexpected("llm_key_get: no secret store without the panel");
    }
    return context.llm_key->get();
}

CommandResult llm_key_set(ShellContext& context, const std::string& key) {
    if (context.llm_key == nullptr) {
        return std::unexpected("llm_key_set: no secret store without the panel");
    }
    return context.llm_key->set(key);
}

CommandResult llm_origin_set(ShellContext& context, const std::string& origin) {
    if (context.model_server_origin == nullptr) {
        return std::unexpected("llm_origin_set: no page to serve without the panel");
    }
    // Setting the origin has no value to report, so success reaches the page as null, and a
    // refusal as the error text that set returned.
    return as_json(context.model_server_origin->set(origin));
}

// These keys must match what decide_request reads: a key that is read there but not listed here
// would skip validation. The list is a global built at program start, so command_table must not be
// called from another global's initializer, which might run first.
const std::vector<ArgSpec> kDecideArgs = {{"userText", ArgType::String, false},
                                          {"fallback", ArgType::String, false},
                                          {"hasImage", ArgType::Boolean, false},
                                          {"category", ArgType::String, true}};

// Works on a copy, so the shared list stays at four entries. engine_decide ends up with five
// arguments, the four shared ones and passThreshold, and engine_invoke with seven.
std::vector<ArgSpec> decide_args_and(std::initializer_list<ArgSpec> more) {
    std::vector<ArgSpec> args = kDecideArgs;
    args.insert(args.end(), more);
    return args;
}

}  // namespace

// The table is built on the first call and then kept for the rest of the program, so the span and
// the rows found in it stay valid. Its fields are filled by position: name, arguments, run mode,
// handler, result type, neutral value and, for MainThreadLater rows only, the later handler after
// a null handler. The lambdas capture nothing, which is what lets them become plain function
// pointers.
std::span<const CommandSpec> command_table() {
    static const std::vector<CommandSpec> kTable{
        {"cmd_show",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return cmd_show(c); },
         "null",
         "null"},
        // The page asks once it has loaded: the supervisor's event may have gone out before it listened.
        {"model_server_status",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) -> CommandResult { return outcome_json(c.state.model_server()); },
         "ModelServerOutcome",
         "{ state: 'pending', message: '' }"},
        {"cmd_hide",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return cmd_hide(c); },
         "null",
         "null"},
        {"cmd_toggle",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return cmd_toggle(c); },
         "boolean",
         "false"},
        {"llm_key_get",
         {},
         RunMode::AsyncBlocking,
         [](ShellContext& c, const Args&) { return llm_key_get(c); },
         "LlmKeyState",
         "{ key: '', stored: true }"},
        {"llm_key_set",
         {{"key", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext& c, const Args& a) { return llm_key_set(c, a.string("key")); },
         "LlmKeyState",
         "{ key: '', stored: true }"},
        {"llm_origin_set",
         {{"origin", ArgType::String, false}},
         RunMode::MainThread,
         [](ShellContext& c, const Args& a) { return llm_origin_set(c, a.string("origin")); },
         "null",
         "null"},
        {"shortcut_state",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return shortcut_state(c); },
         "ShortcutState",
         "'bound'"},
        {"get_autostart",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return get_autostart(c); },
         "boolean",
         "false"},
        {"set_autostart",
         {{"enabled", ArgType::Boolean, false}},
         RunMode::MainThread,
         [](ShellContext& c, const Args& a) { return set_autostart(c, a.boolean("enabled")); },
         "boolean",
         "false"},
        {"open_file_dialog",
         {{"title", ArgType::String, false}},
         RunMode::MainThreadLater,
         nullptr,
         "string | null",
         "null",
         [](ShellContext& c, const Args& a, platform::Reply reply) {
             // The row itself returns nothing; the answer travels with the reply, which is moved
             // on because this lambda has no more use for it.
             open_file_dialog(c, a.string("title"), std::move(reply));
         }},
        {"read_clipboard_image",
         {},
         RunMode::MainThreadLater,
         nullptr,
         "string | null",
         "null",
         [](ShellContext& c, const Args&, platform::Reply reply) {
             read_clipboard_image(c, std::move(reply));
         }},
        {"capture_screen",
         {},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args&) { return capture_screen(); },
         "ScreenCapture | null",
         "null"},
        // The recorder's pipeline belongs to the event loop, which also delivers its level messages.
        {"voice_start",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return voice_start(c); },
         "number",
         "0"},
        {"voice_stop",
         {{"recording", ArgType::UInt32, false}},
         RunMode::MainThread,
         [](ShellContext& c, const Args& a) { return voice_stop(c, a.uint32("recording")); },
         "VoiceRecording | null",
         "null"},
        {"voice_destroy",
         {{"recording", ArgType::UInt32, false}},
         RunMode::MainThread,
         [](ShellContext& c, const Args& a) { return voice_destroy(c, a.uint32("recording")); },
         "null",
         "null"},
        // The probe and the decisions parse whatever the page was given, which can take up to the
        // probe's time limit, so they never run on the event-loop thread.
        {"parse_code",
         {{"source", ArgType::String, false}, {"language", ArgType::String, true}},
         RunMode::Async,
         [](ShellContext&, const Args& a) {
             // The string needs a name of its own: the next statement passes only a view of it,
             // and a view of a temporary made inside the conditional would point to freed text.
             // The source may be a temporary, because it lives until the call has finished.
             const auto language = a.optional_string("language");
             return parse_code(a.string("source"),
                               language ? std::optional<std::string_view>(*language) : std::nullopt);
         },
         "ParseReport | null",
         "null"},
        {"engine_get_settings",
         {},
         RunMode::MainThread,
         [](ShellContext& c, const Args&) { return engine_get_settings(c); },
         "EngineSettings | null",
         "null"},
        {"engine_set_settings",
         {{"enabled", ArgType::Boolean, false}, {"threshold", ArgType::Int32, false}},
         RunMode::MainThread,
         [](ShellContext& c, const Args& a) {
             // Validation has only made sure that the threshold fits into 32 bits. A narrower
             // range, if one is wanted, is a matter for store_settings.
             return engine_set_settings(c, a.boolean("enabled"), a.int32("threshold"));
         },
         "EngineSettings | null",
         "null"},
        {"engine_auto_prefer", kDecideArgs, RunMode::Async,
         [](ShellContext& c, const Args& a) -> CommandResult {
             // Passes the data directory and no threshold from the page, the reverse of
             // engine_decide below, which passes the page's optional threshold and no directory.
             // Neither of them has an error branch, so the page gets a decision in both cases.
             return engine::to_json(engine::engine_auto_prefer(decide_request(a, false), c.data_dir));
         },
         "RoutingDecision | null", "null"},
        {"engine_decide", decide_args_and({{"passThreshold", ArgType::Int32, true}}), RunMode::Async,
         [](ShellContext&, const Args& a) -> CommandResult {
             return engine::to_json(engine::engine_decide(decide_request(a, true)));
         },
         "RoutingDecision | null", "null"},
        {"engine_invoke",
         decide_args_and({{"passThreshold", ArgType::Int32, true},
                          {"ollamaUrl", ArgType::String, true},
                          {"taskId", ArgType::String, true}}),
         RunMode::Async, [](ShellContext&, const Args& a) { return engine_invoke(a); }, "InvokeResult | null",
         "null"},
        {"web_search",
         {{"query", ArgType::String, false}, {"limit", ArgType::UInt32, true}},
         RunMode::Async,
         [](ShellContext&, const Args& a) { return web_search(a); },
         "WebSearchResult | null",
         "null"},
        {"youtube_latest",
         {{"query", ArgType::String, false}, {"max", ArgType::UInt32, true}},
         RunMode::Async,
         [](ShellContext&, const Args& a) { return youtube_latest(a); },
         "YoutubeLatestResult | null",
         "null"},
        {"search_habr",
         {{"query", ArgType::String, false}, {"limit", ArgType::UInt32, true}},
         RunMode::Async,
         [](ShellContext&, const Args& a) { return search_habr(a); },
         "HabrSearchResult | null",
         "null"},
        {"list_installed_apps",
         {},
         RunMode::AsyncBlocking,
         // The scan reads the environment on each call, so a program installed later shows up once the
         // hour-old cache runs out, without restarting the panel.
         [](ShellContext& c, const Args&) -> CommandResult {
             const auto env = platform::process_environment();
             // The scan is handed over as a function, so it costs nothing unless refresh_inventory
             // calls it. It captures the environment by reference, so it must run before this
             // handler returns and must not be stored for later.
             return agent::to_json(agent::refresh_inventory(c.data_dir, agent::system_now_ms,
                                                            [&] { return agent::scan_inventory(env); }));
         },
         "AppInfo[]",
         "[]"},
        {"find_app",
         {{"query", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext& c, const Args& a) -> CommandResult {
             const auto env = platform::process_environment();
             // Uses the same data directory, clock and scan as list_installed_apps, so that both
             // commands draw on one inventory. If one of these arguments changes here, it has to
             // change there too.
             return agent::to_json(agent::find_app(a.string("query"), c.data_dir, agent::system_now_ms,
                                                   [&] { return agent::scan_inventory(env); }));
         },
         "AppInfo[]",
         "[]"},
        {"launch_app",
         {{"path", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args& a) -> CommandResult {
             auto launched = agent::launch_app(a.string("path"));
             // The error branch is written out because the value is a struct that goes through
             // agent::to_json, while as_json would try to build the JSON from it directly. The
             // file commands below follow the same pattern.
             if (!launched) {
                 return std::unexpected(launched.error());
             }
             return agent::to_json(*launched);
         },
         "LaunchResult | null",
         "null"},
        {"open_url",
         {{"url", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args& a) { return as_json(agent::open_url(a.string("url"))); },
         "null",
         "null"},
        {"list_games",
         {},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args&) -> CommandResult {
             // The environment is read anew for each call. No data directory or clock is passed,
             // unlike for the list of installed apps.
             return agent::to_json(agent::list_games(platform::process_environment()));
         },
         "GameInfo[]",
         "[]"},
        // The file and system tools touch the disk and the kernel, so they run on the blocking pool.
        {"list_directory",
         {{"path", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args& a) -> CommandResult {
             auto listing = system::list_directory(a.string("path"));
             // A folder that cannot be listed makes the whole command fail with the tool's own
             // message, so the page can tell it from an empty listing.
             if (!listing) {
                 return std::unexpected(listing.error());
             }
             return system::to_json(*listing);
         },
         "DirectoryListing | null",
         "null"},
        {"file_info",
         {{"path", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args& a) -> CommandResult {
             auto entry = system::file_info(a.string("path"));
             if (!entry) {
                 return std::unexpected(entry.error());
             }
             return system::to_json(*entry);
         },
         "FileEntry | null",
         "null"},
        {"read_text_file",
         {{"path", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args& a) -> CommandResult {
             auto file = system::read_text_file(a.string("path"));
             if (!file) {
                 return std::unexpected(file.error());
             }
             return system::to_json(*file);
         },
         "TextFileResult | null",
         "null"},
        {"search_files",
         {{"root", ArgType::String, false},
          {"query", ArgType::String, false},
          {"maxResults", ArgType::UInt32, true}},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args& a) -> CommandResult {
             // The result is converted without an error branch, so trouble during the search can
             // reach the page only as part of the result. An omitted maxResults is passed on as an
             // empty optional and not replaced here.
             return system::to_json(
                 system::search_files(a.string("root"), a.string("query"), a.optional_uint32("maxResults")));
         },
         "SearchFilesResult | null",
         "null"},
        {"open_in_explorer",
         {{"path", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args& a) { return as_json(system::open_in_explorer(a.string("path"))); },
         "null",
         "null"},
        {"system_info",
         {},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args&) -> CommandResult {
             // The probe is made for this one call and lives until the return expression has been
             // evaluated. The JSON must therefore hold its own data and must not refer back to the
             // probe.
             return system::system_info(*platform::make_system_probe());
         },
         "SystemInfo | null",
         "null"},
        {"list_running_processes",
         {},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args&) -> CommandResult {
             return system::list_running_processes(*platform::make_system_probe());
         },
         "ProcessInfo[]",
         "[]"},
        {"detect_hardware",
         {},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args&) -> CommandResult {
             // The architecture is passed in beside the probe, because it comes from a separate
             // platform function and not from the probe object.
             return system::detect_hardware(*platform::make_system_probe(), platform::build_architecture());
         },
         "HardwareProfile | null",
         "null"},
        // The file browser starts in the user's home folder and previews images as data URLs.
        {"home_folder",
         {},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args&) { return as_json(platform::home_folder()); },
         "string | null",
         "null"},
        {"read_image_data_url",
         {{"path", ArgType::String, false}},
         RunMode::AsyncBlocking,
         [](ShellContext&, const Args& a) { return as_json(system::read_image_data_url(a.string("path"))); },
         "string | null",
         "null"},
    };
    return kTable;
}

}  // namespace tarvik::shell
