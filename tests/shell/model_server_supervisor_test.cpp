/*
 * Runs the model server supervisor against real loopback ports and checks what it prints, which
 * events it sends and how often it tries to start a server. The fixture's setup points the probe
 * at a test port and wraps the start step in a counter; the supervisor probes, starts a server if
 * the probe fails, then waits for it to answer. The call blocks until the outcome is known, so the
 * records can be read as soon as it returns. The quitting test runs it on a thread instead and
 * joins before reading them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "shell/model_server_supervisor.hpp"
#include "support/model_server_double/background_process.hpp"
#include "support/model_server_double/model_server_double.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::shell {
namespace {

using core::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A port nobody listens on right now (the kernel's pick for a socket that is closed again).
int free_port() {
    // The zeroed address leaves the port at 0, which makes the kernel choose one, and getsockname
    // reads the choice back. The socket never listens or connects, so the port can be bound again
    // right after the close.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Equality covers name and payload together, so ElementsAre can compare whole events. A nullptr
// payload becomes JSON null.
struct Event {
    std::string name;
    Json payload;
    bool operator==(const Event&) const = default;
};

// The supervisor with the program's time limits but its own probe address, a short wait, and records
// of what it printed, started and sent.
class SupervisorTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
    std::ostringstream out;
    std::ostringstream err;
    // Guards events while the supervisor sends, which may happen on another thread.
    std::mutex mutex;
    std::vector<Event> events;
    int starts = 0;
    // Kept in the fixture so that the process outlives the start callback and a test can still
    // look at it afterwards. It is declared after tmp and so destroyed before the folder that
    // holds its log.
    std::unique_ptr<test::BackgroundProcess> started_server;

    // Whatever is not overwritten here keeps its default. The result points to the fixture's
    // streams and counters, so it must not outlive the fixture.
    SupervisorSetup setup(int port, std::function<std::expected<void, std::string>()> start) {
        SupervisorSetup s =
            model_server_supervisor_defaults([this](std::string_view name, const Json& payload) {
                std::lock_guard lock(mutex);
                events.push_back({std::string(name), payload});
            });
        // The test port goes into the probe address alone; the expected messages still say :11434.
        s.probe_url = "http://127.0.0.1:" + std::to_string(port) + "/api/tags";
        s.wait_after_start = 1500ms;
        s.start_server = [this, start = std::move(start)] {
            ++starts;
            return start();
        };
        s.out = &out;
        s.err = &err;
        return s;
    }

    // Starts the double's `ollama serve` on the port, as the real start would start the real server.
    std::function<std::expected<void, std::string>()> start_double(int port, int start_delay_ms) {
        // Success means that the process was launched, not that it listens yet, so the
        // supervisor's wait has to cover start_delay_ms.
        return [this, port, start_delay_ms]() -> std::expected<void, std::string> {
            started_server = std::make_unique<test::BackgroundProcess>(
                std::vector<std::string>{TARVIK_MODEL_SERVER_DOUBLE, "serve"},
                std::vector<std::pair<std::string, std::string>>{
                    {"OLLAMA_HOST", "127.0.0.1:" + std::to_string(port)},
                    {"TARVIK_DOUBLE_START_DELAY_MS", std::to_string(start_delay_ms)}},
                (tmp.path() / "double.log").string());
            return {};
        };
    }
};

TEST_F(SupervisorTest, ServerAlreadyUpIsReadyWithoutStartingAnything) {
    test::ModelServerDouble server;
    server.start();
    run_model_server_supervisor(setup(server.port(), [] { return std::expected<void, std::string>{}; }));
    EXPECT_EQ(starts, 0);
    EXPECT_THAT(events, ElementsAre(Event{"ollama-ready", nullptr}));
    EXPECT_EQ(out.str(), "[tarvik] ollama already up on :11434, skipping sidecar spawn\n");
    EXPECT_EQ(err.str(), "");
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/api/tags");
}

TEST_F(SupervisorTest, NoProgramToStartFailsAtOnce) {
    const std::string missing = "tarvik-no-such-program-" + std::to_string(getpid());
    // The process id makes the name one that no installed program should have. The free port makes
    // the first probe fail, without which the start would not be reached.
    run_model_server_supervisor(setup(free_port(), [&] { return platform::spawn_detached(missing, {}); }));
    EXPECT_THAT(events, ElementsAre(Event{"ollama-failed", "spawn failed: No such file or directory"}));
    EXPECT_EQ(err.str(), "[tarvik] failed to spawn ollama sidecar: No such file or directory\n");
    EXPECT_EQ(out.str(), "");
}

TEST_F(SupervisorTest, StartedServerThatAnswersInTimeIsReady) {
    const int port = free_port();
    run_model_server_supervisor(setup(port, start_double(port, 0)));
    EXPECT_EQ(starts, 1);
    EXPECT_THAT(events, ElementsAre(Event{"ollama-ready", nullptr}));
    EXPECT_EQ(out.str(),
              "[tarvik] ollama sidecar spawned, waiting for :11434...\n[tarvik] ollama up on :11434\n");
}

TEST_F(SupervisorTest, SlowServerIsReportedWhileItKeepsStarting) {
    const int port = free_port();
    // A delay of 60000 ms against a wait of 1500 ms: the wait runs out first.
    run_model_server_supervisor(setup(port, start_double(port, 60000)));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].name, "ollama-failed");
    const std::string message = events[0].payload.get<std::string>();
    EXPECT_THAT(message, StartsWith("ollama не отвечает на :11434: "));
    EXPECT_THAT(message, ::testing::EndsWith(". Запусти вручную: ollama serve"));
    EXPECT_EQ(err.str(), "[tarvik] " + message + "\n");
    EXPECT_FALSE(started_server->exited());  // never stopped by the supervisor
}

TEST_F(SupervisorTest, PortHeldByAnotherServerReportsItsStatus) {
    test::ModelServerDoubleOptions options;
    // A reply with an error status does not count as being up. The start is still tried once, and
    // the failure then names the status.
    options.status_all = 404;
    test::ModelServerDouble other(options);
    other.start();
    run_model_server_supervisor(setup(other.port(), [] { return std::expected<void, std::string>{}; }));
    EXPECT_EQ(starts, 1);
    EXPECT_THAT(events, ElementsAre(Event{"ollama-failed", "ollama :11434 returned 404 Not Found"}));
    EXPECT_EQ(err.str(), "[tarvik] ollama :11434 returned 404 Not Found\n");
}

TEST_F(SupervisorTest, QuittingDuringTheWaitSendsNothing) {
    std::stop_source stop;
    // Atomic because the supervisor's thread sets it while this one polls it.
    std::atomic<bool> spawned = false;
    SupervisorSetup s = setup(free_port(), [&spawned] {
        spawned = true;
        return std::expected<void, std::string>{};
    });
    // Far longer than the test should take, so a supervisor that ignored the stop would hold up
    // the join for a minute.
    s.wait_after_start = 60s;
    std::thread supervisor([&] { run_model_server_supervisor(s, stop.get_token()); });
    // Stopping only after the start step has run places the request beyond the first probe.
    while (!spawned) {
        std::this_thread::sleep_for(5ms);
    }
    stop.request_stop();
    supervisor.join();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(out.str(), "[tarvik] ollama sidecar spawned, waiting for :11434...\n");
}

}  // namespace
}  // namespace tarvik::shell
