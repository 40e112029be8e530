// What an engine_decide call costs the event-loop thread, with 3 KB, 20 KB and 100 KB prompts: reading
// the page's message ({command, args} as JSON text), the dispatcher's checks and hand-off to the worker
// pool, and later the answer's conversion back to JSON text. The decision itself runs on a worker and
// is not timed here (decide_bench times it). Each iteration's event-loop time is the manual time; the
// longest is reported as max_ms. Target: no event-loop task above 16 ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"

namespace {

using tarvik::core::Json;
using Clock = std::chrono::steady_clock;

// A prompt like a pasted review request: prose in two languages around a fenced block of code.
std::string mixed_prompt(std::size_t size) {
    std::string text = "Сделай ревью: there is a race when two requests arrive together. Код:\n```ts\n";
    while (text.size() < size * 2 / 3) {
        text += "export async function handle" + std::to_string(text.size()) +
                "(req: Request): Promise<Response> {\n  return new Response(await req.text());\n}\n";
    }
    text += "```\n";
    while (text.size() < size) {
        text += "Опиши плюсы и минусы, consider latency and memory. ";
    }
    return text;
}

void bench_engine_decide(benchmark::State& state) {
    const auto home = std::filesystem::temp_directory_path() / "tarvik-dispatch-bench";
    std::filesystem::create_directories(home);
    tarvik::shell::AppState app_state;
    tarvik::platform::XdgAutostart autostart{home / "autostart", "/opt/tarvik/tarvik_desktop", {}};
    tarvik::shell::ShellContext context{app_state, nullptr, autostart, home / "data", {}};
    tarvik::shell::TaskPool workers{1};
    tarvik::shell::TaskPool blocking{1};
    std::mutex mutex;
    std::condition_variable posted_cv;
    std::vector<std::function<void()>> posted;
    tarvik::shell::Dispatcher dispatcher{tarvik::shell::command_table(), context, workers, blocking,
                                         [&](std::function<void()> task) {
                                             std::lock_guard lock(mutex);
                                             posted.push_back(std::move(task));
                                             posted_cv.notify_one();
                                         }};
    const Json message = {{"command", "engine_decide"},
                          {"args",
                           {{"userText", mixed_prompt(static_cast<std::size_t>(state.range(0)) * 1024)},
                            {"fallback", "gemma3:4b"},
                            {"hasImage", false}}}};
    const std::string text = tarvik::core::dump_compact(message);
    double longest = 0;
    for (auto _ : state) {
        std::optional<std::string> answer;
        // The message arrives: parsed, checked, handed to the pool.
        const auto start = Clock::now();
        auto parsed = tarvik::core::parse_json_strict(text);
        const Json args = (*parsed)["args"];
        dispatcher.call((*parsed)["command"].get<std::string>(), args,
                        [&](std::expected<Json, std::string> result) {
                            answer = result ? tarvik::core::dump_compact(*result) : result.error();
                        });
        auto spent = Clock::now() - start;
        // The worker's answer comes back as a task of the event loop.
        std::vector<std::function<void()>> tasks;
        {
            std::unique_lock lock(mutex);
            posted_cv.wait(lock, [&] { return !posted.empty(); });
            tasks.swap(posted);
        }
        const auto reply_start = Clock::now();
        for (auto& task : tasks) {
            task();
        }
        spent += Clock::now() - reply_start;
        const double seconds = std::chrono::duration<double>(spent).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["max_ms"] = longest * 1000;
    std::filesystem::remove_all(home);
}

// A fixed count: the manual time is small beside the decision each iteration waits for.
BENCHMARK(bench_engine_decide)
    ->Arg(3)
    ->Arg(20)
    ->Arg(100)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
