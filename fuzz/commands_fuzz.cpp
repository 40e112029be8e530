// Every command of the table with whatever the page could send, and every outside service answering
// whatever a hostile server could: the backend must answer each call with a result or an error text.
//
// Input: the first byte picks the command; the bytes up to the next NUL are the arguments as the page's
// JSON; the rest is the body every outside service answers with (a loopback server of our own, so
// nothing leaves this machine).

#include <httplib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/json.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "shell/command_table.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarvik;

class HostileServer {
  public:
    HostileServer() {
        server_.Get(".*", [this](const httplib::Request&, httplib::Response& res) { answer(res); });
        server_.Post(".*", [this](const httplib::Request&, httplib::Response& res) { answer(res); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~HostileServer() {
        server_.stop();
        thread_.join();
    }
    void set_body(std::string_view body) {
        const std::lock_guard lock(mutex_);
        body_ = body;
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  private:
    void answer(httplib::Response& res) {
        const std::lock_guard lock(mutex_);
        res.set_content(body_, "text/html; charset=utf-8");
    }
    httplib::Server server_;
    std::mutex mutex_;
    std::string body_;
    int port_ = 0;
    std::thread thread_;
};

struct World {
    HostileServer server;
    fs::path home = fs::temp_directory_path() / ("tarvik-commands-fuzz-" + std::to_string(::getpid()));
    platform::XdgAutostart autostart{home / "autostart", "/usr/bin/true", {"--minimized"}};
    shell::AppState state;
    shell::ShellContext context{state, nullptr, autostart, home / "data",
                                [](std::string_view, const core::Json&) {}};

    World() {
        fs::create_directories(home / "data");
        const std::string base = server.base();
        for (const char* name : {"TARVIK_DDG_HTML_URL", "TARVIK_DDG_LITE_URL", "TARVIK_WIKIPEDIA_URL",
                                 "TARVIK_DDG_INSTANT_URL", "TARVIK_YOUTUBE_URL", "HABR_SEARCH_URL"}) {
            ::setenv(name, base.c_str(), 1);
        }
        ::setenv("TARVIK_AB_LOG", (home / "ab.jsonl").c_str(), 1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    if (size == 0) {
        return 0;
    }
    const auto table = shell::command_table();
    const shell::CommandSpec& command = table[data[0] % table.size()];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    world.server.set_body(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));

    auto args = core::parse_json_strict(rest.substr(0, split));
    if (!args) {
        return 0;
    }
    // The model call goes wherever its argument says; here that is always our own server.
    if (command.name == "engine_invoke" && args->is_object() && args->contains("ollamaUrl") &&
        (*args)["ollamaUrl"].is_string()) {
        (*args)["ollamaUrl"] = world.server.base();
    }
    if (command.name == "search_files" && args->is_object() && args->contains("root")) {
        (*args)["root"] = world.home.string();
    }
    auto valid = shell::validate_args(command, *args);
    if (!valid) {
        if (valid.error().empty()) {
            std::abort();
        }
        return 0;
    }
    // These start programs (the file manager, whatever a path or an address names), read the whole screen
    // into a new file, scan the machine or wait out a sample window: their arguments are decoded above,
    // but their handlers do not belong in a loop of millions of calls.
    static constexpr std::array<std::string_view, 9> kDecodeOnly = {
        "open_in_explorer", "launch_app",  "open_url",        "capture_screen",        "list_installed_apps",
        "find_app",         "system_info", "detect_hardware", "list_running_processes"};
    if (std::find(kDecodeOnly.begin(), kDecodeOnly.end(), command.name) != kDecodeOnly.end()) {
        return 0;
    }
    const auto check = [](const shell::CommandResult& result) {
        if (result) {
            (void)core::dump_compact(*result);
        } else if (result.error().empty()) {
            std::abort();
        }
    };
    if (command.run == shell::RunMode::MainThreadLater) {
        // Without a window a dialog answers at once.
        command.later(world.context, *valid, check);
    } else {
        check(command.handler(world.context, *valid));
    }
    std::error_code ignored;
    fs::remove(world.home / "ab.jsonl", ignored);
    return 0;
}
