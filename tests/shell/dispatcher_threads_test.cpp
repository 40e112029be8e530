// Which thread a reply lives and dies on. The panel's replies hold the web view's objects (WebKit's
// script reply and JavaScriptCore context, a WebView2 COM pointer), which only the event-loop thread may
// use or release; these tests stand in such an object that records where it was released. The same file
// also runs under ThreadSanitizer (the tsan preset), where a release on a worker is a reported race.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/dispatcher.hpp"

namespace tarvik::shell {
namespace {

using core::Json;

class NoAutostart final : public platform::Autostart {
  public:
    std::expected<void, std::string> enable() override { return {}; }
    std::expected<void, std::string> disable() override { return {}; }
    std::expected<bool, std::string> is_enabled() override { return false; }
};

const CommandSpec kTable[] = {
    {"on_worker",
     {},
     RunMode::Async,
     [](ShellContext&, const Args&) -> CommandResult { return Json(1); },
     "",
     ""},
    {"on_blocking_pool",
     {},
     RunMode::AsyncBlocking,
     [](ShellContext&, const Args&) -> CommandResult { return Json(2); },
     "",
     ""},
};

// What a reply holds in the panel: an object of the event-loop thread. Its counts are plain integers
// the event-loop thread reads, so a release anywhere else races with those reads.
struct Releases {
    int count = 0;
    int elsewhere = 0;
};
class PageObject {
  public:
    explicit PageObject(Releases& releases) : releases_(releases) {}
    PageObject(const PageObject&) = delete;
    PageObject& operator=(const PageObject&) = delete;
    ~PageObject() {
        ++releases_.count;
        if (std::this_thread::get_id() != owner_) {
            ++releases_.elsewhere;
        }
    }

  private:
    Releases& releases_;
    std::thread::id owner_ = std::this_thread::get_id();
};

// The event loop: tasks posted from the pools, run on the test's own thread.
class MainQueue {
  public:
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }
    // Runs one task and destroys it; then wakes whoever waits for the queue to be empty.
    void run_one() {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        task = nullptr;
        {
            std::lock_guard lock(mutex_);
            ++ran_;
        }
        wake_.notify_all();
    }
    // Called on a worker: waits until the event loop has run and destroyed `count` tasks.
    void wait_until_ran(int count) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return ran_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    int ran_ = 0;
};

struct Shell {
    AppState state;
    NoAutostart autostart;
    ShellContext context{state, nullptr, autostart, std::unexpected("no data folder"), {}};
};

// The event-loop thread answers and drops its copy before the worker has returned from posting: the
// worker's task must not be the reply's last owner.
TEST(DispatcherThreads, AReplyIsReleasedOnTheEventLoopThreadWhenTheWorkerFinishesLast) {
    for (const char* command : {"on_worker", "on_blocking_pool"}) {
        Shell shell;
        Releases releases;
        MainQueue main;
        std::optional<Json> answer;
        {
            TaskPool workers(1);
            TaskPool blocking(1);
            Dispatcher dispatcher(kTable, shell.context, workers, blocking, [&](std::function<void()> task) {
                main.post(std::move(task));
                main.wait_until_ran(1);
            });
            auto held = std::make_shared<PageObject>(releases);
            dispatcher.call(command, Json::object(),
                            [held, &answer](CommandResult result) { answer = result.value_or(Json()); });
            held.reset();
            main.run_one();
        }  // the pools have joined: every task of theirs is gone
        EXPECT_TRUE(answer.has_value()) << command;
        EXPECT_EQ(releases.count, 1) << command;
        EXPECT_EQ(releases.elsewhere, 0) << command << ": the reply was released on a pool's thread";
    }
}

// Many calls in flight on both pools, as a page calling a command 200 times at once.
TEST(DispatcherThreads, ManyCallsInFlightReleaseEveryReplyOnTheEventLoopThread) {
    constexpr int kCalls = 2000;
    constexpr int kAtOnce = 200;
    Shell shell;
    Releases releases;
    MainQueue main;
    int answered = 0;
    {
        TaskPool workers(3);
        TaskPool blocking(3);
        // A worker is often preempted right after posting; the pause lets the event loop get ahead.
        Dispatcher dispatcher(kTable, shell.context, workers, blocking, [&](std::function<void()> task) {
            main.post(std::move(task));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        });
        for (int sent = 0; sent < kCalls;) {
            for (const int wave_end = sent + kAtOnce; sent < wave_end; ++sent) {
                auto held = std::make_shared<PageObject>(releases);
                dispatcher.call(sent % 2 == 0 ? "on_worker" : "on_blocking_pool", Json::object(),
                                [held, &answered](CommandResult) { ++answered; });
            }
            while (answered < sent) {
                main.run_one();
                EXPECT_LE(releases.count, answered);
            }
        }
    }
    EXPECT_EQ(releases.count, kCalls);
    EXPECT_EQ(releases.elsewhere, 0);
}

}  // namespace
}  // namespace tarvik::shell
