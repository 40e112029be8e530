// tarvik-invoke: runs one command of the panel's table without the panel and prints its answer.
//
//   tarvik-invoke NAME ['{"key": value}']   the JSON result on stdout, or the error text on stderr
//   tarvik-invoke --schema                  the command table as JSON
//   tarvik-invoke --batch                   one call a line on stdin ({"command": NAME, "args": {...}}),
//                                           one answer a line on stdout ({"ok": result} or {"error": text})
//
// A batch runs every call in one process, so the process-wide caches (web search, apps) work as in
// the panel and many calls cost one start.
// The window commands work on the panel's flag only, because there is no window here.

#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/json.hpp"
#include "platform/autostart.hpp"
#include "platform/paths.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"

namespace {

// The headless stand-in for the event loop: async answers are posted here and run on main().
class MainQueue {
  public:
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    void run_until(const std::function<bool()>& done) {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
};

class UnresolvedAutostart final : public tarvik::platform::Autostart {
  public:
    explicit UnresolvedAutostart(std::string error) : error_(std::move(error)) {}
    std::expected<void, std::string> enable() override { return std::unexpected(error_); }
    std::expected<void, std::string> disable() override { return std::unexpected(error_); }
    std::expected<bool, std::string> is_enabled() override { return std::unexpected(error_); }

  private:
    std::string error_;
};

using Answer = std::expected<tarvik::core::Json, std::string>;

// The call a batch line asks for, or why the line is not one.
std::expected<std::pair<std::string, tarvik::core::Json>, std::string> batch_call(const std::string& line) {
    auto call = tarvik::core::parse_json_strict(line);
    if (!call) {
        return std::unexpected("line: " + call.error());
    }
    if (!call->is_object() || !call->contains("command") || !(*call)["command"].is_string()) {
        return std::unexpected(R"(line: expected {"command": "name", "args": {...}})");
    }
    tarvik::core::Json args = call->value("args", tarvik::core::Json::object());
    return std::pair{(*call)["command"].get<std::string>(), std::move(args)};
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvik;
    if (argc == 2 && std::string_view(argv[1]) == "--schema") {
        std::cout << core::dump_pretty(shell::table_schema(shell::command_table())) << '\n';
        return 0;
    }
    const bool batch = argc == 2 && std::string_view(argv[1]) == "--batch";
    if (!batch && (argc < 2 || argc > 3 || std::string_view(argv[1]).starts_with("-"))) {
        std::cerr << "usage: tarvik-invoke NAME ['JSON arguments']\n       tarvik-invoke --schema\n"
                     "       tarvik-invoke --batch\n";
        return 2;
    }
    auto call_args = core::parse_json_strict(argc == 3 ? argv[2] : "{}");
    if (!call_args) {
        std::cerr << "arguments: " << call_args.error() << '\n';
        return 2;
    }

    const auto env = platform::process_environment();
    auto program = platform::current_executable();
    // The registration always names the panel program next to this tool, never the tool itself.
    const auto desktop_program =
        platform::program_file(program ? program->parent_path() : std::filesystem::path(), "tarvik_desktop");
    auto registration = platform::create_autostart(env, desktop_program, {"--minimized"});
    // Without a home folder there is nowhere to register: every autostart call reports why.
    UnresolvedAutostart unresolved(registration ? std::string() : registration.error());
    platform::Autostart& autostart = registration ? **registration : unresolved;

    shell::AppState state;
    shell::ShellContext context{
        .state = state,
        .window = nullptr,
        .autostart = autostart,
        .data_dir = platform::app_data_dir(env),
        .emit = [](std::string_view, const core::Json&) {},
    };
    MainQueue queue;
    shell::TaskPool workers(2);
    shell::TaskPool blocking(2);
    shell::Dispatcher dispatcher(shell::command_table(), context, workers, blocking,
                                 [&queue](std::function<void()> task) { queue.post(std::move(task)); });

    const auto call = [&](const std::string& name, const core::Json& args) {
        std::optional<Answer> answer;
        dispatcher.call(name, args, [&answer](Answer result) { answer = std::move(result); });
        queue.run_until([&answer] { return answer.has_value(); });
        return std::move(*answer);
    };
    if (batch) {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                continue;
            }
            const auto request = batch_call(line);
            const Answer answer =
                request ? call(request->first, request->second) : std::unexpected(request.error());
            const core::Json reply =
                answer ? core::Json{{"ok", *answer}} : core::Json{{"error", answer.error()}};
            std::cout << core::dump_compact(reply) << std::endl;
        }
        return 0;
    }
    const Answer answer = call(argv[1], *call_args);
    if (!answer) {
        std::cerr << answer.error() << '\n';
        return 1;
    }
    std::cout << core::dump_compact(*answer) << '\n';
    return 0;
}
