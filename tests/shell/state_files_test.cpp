// The panel's per-user JSON files as several programs meet them: writers racing and killed mid-write,
// and a named pipe where a file should be.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <thread>

#include "engine/engine_settings.hpp"
#include "platform/state_file.hpp"
#include "shell/window_state.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace tarvik::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// This process's environment with the home folder moved, so tarvik-invoke keeps its data under it.
std::vector<std::string> environment_with_home(const fs::path& home) {
    std::vector<std::string> env{"HOME=" + home.string()};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (!text.starts_with("HOME=") && !text.starts_with("XDG_DATA_HOME=") &&
            !text.starts_with("XDG_CONFIG_HOME=")) {
            env.emplace_back(text);
        }
    }
    return env;
}

// `tarvik-invoke --batch` reading its calls from a file, its answers thrown away.
pid_t start_batch(const std::vector<std::string>& env, const fs::path& calls) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, calls.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> envp;
    for (const auto& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    char program[] = TARVIK_INVOKE;
    char flag[] = "--batch";
    char* argv[] = {program, flag, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

bool exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

fs::path write_calls(const fs::path& path, int count, int first_threshold) {
    std::ofstream calls(path);
    for (int i = 0; i < count; ++i) {
        calls << R"({"command": "engine_set_settings", "args": {"enabled": )"
              << (i % 2 == 0 ? "true" : "false") << R"(, "threshold": )" << first_threshold + i % 7 << "}}\n";
    }
    return path;
}

// What a reader finds: every read must be a whole settings file.
struct Reads {
    int whole = 0;
    int torn = 0;
    std::string first_torn;

    void read(const fs::path& file) {
        const auto read = platform::read_state_file(file);
        if (read && read->missing) {
            return;
        }
        auto parsed = read ? engine::parse_settings(read->text) : std::unexpected(read.error());
        if (parsed) {
            ++whole;
        } else if (++torn == 1) {
            first_torn = parsed.error() + " in " + (read ? "\"" + read->text + "\"" : "no text");
        }
    }
};

TEST(StateFiles, WritersRacingAndKilledMidWriteNeverLeaveATornFile) {
    test::TempDir home;
    const auto env = environment_with_home(home.path());
    const fs::path file = home.path() / ".local/share/app.tarvik.local" / engine::kSettingsFileName;
    const fs::path first = write_calls(home.path() / "first.jsonl", 2000, 4);
    const fs::path second = write_calls(home.path() / "second.jsonl", 2000, 11);
    Reads reads;

    const pid_t a = start_batch(env, first);
    const pid_t b = start_batch(env, second);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (bool a_done = false, b_done = false; !(a_done && b_done);) {
        reads.read(file);
        a_done = a_done || exited(a);
        b_done = b_done || exited(b);
    }
    EXPECT_GT(reads.whole, 0);

    // Writers killed at random moments, each read between and after the kills.
    std::mt19937 random(20261219);
    for (int round = 0; round < 30; ++round) {
        const pid_t one = start_batch(env, first);
        const pid_t two = start_batch(env, second);
        ASSERT_GT(one, 0);
        ASSERT_GT(two, 0);
        const auto kill_at = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(std::uniform_int_distribution(5, 120)(random));
        while (std::chrono::steady_clock::now() < kill_at) {
            reads.read(file);
        }
        kill(one, SIGKILL);
        kill(two, SIGKILL);
        waitpid(one, nullptr, 0);
        waitpid(two, nullptr, 0);
        reads.read(file);
    }
    EXPECT_EQ(reads.torn, 0) << reads.first_torn << " (" << reads.whole << " whole reads)";

    const auto answer = test::run_child({"/usr/bin/env", "HOME=" + home.path().string(),
                                         "XDG_DATA_HOME=", TARVIK_INVOKE, "engine_get_settings"});
    EXPECT_EQ(answer.exit_status, 0);
    EXPECT_EQ(answer.err, "") << "the file parses, so no defaults are used";
}

// A pipe without a writer where a file should be: every reader answers at once instead of waiting.
TEST(StateFiles, APipeInPlaceOfAFileIsAnsweredAtOnce) {
    test::TempDir home;
    const fs::path data = home.path() / ".local/share/app.tarvik.local";
    fs::create_directories(data);
    for (const char* name : {"window-state.json", "engine_settings.json", "apps.json"}) {
        ASSERT_EQ(mkfifo((data / name).c_str(), 0600), 0);
    }
    // The panel places itself at the top, as with a missing file.
    const auto placed = test::run_forked([&] { return load_saved_top_edge(data) == 0 ? 0 : 1; }, 5s);
    EXPECT_FALSE(placed.hung) << "reading window-state.json waited";
    EXPECT_EQ(placed.exit_status, 0);

    auto invoke = [&](const char* command, const char* args) {
        return test::run_child(
            {"/usr/bin/env", "HOME=" + home.path().string(), "XDG_DATA_HOME=", TARVIK_INVOKE, command, args},
            10s);
    };
    const auto settings = invoke("engine_get_settings", "{}");
    EXPECT_FALSE(settings.hung);
    EXPECT_EQ(settings.exit_status, 1);
    EXPECT_EQ(settings.err, (data / "engine_settings.json").string() + ": not a regular file\n");

    // The inventory treats an unreadable cache as none: it scans and puts a real file in the pipe's place.
    for (const auto& [command, args] :
         {std::pair{"list_installed_apps", "{}"}, {"find_app", R"({"query": "a"})"}}) {
        const auto apps = invoke(command, args);
        EXPECT_FALSE(apps.hung) << command;
        EXPECT_EQ(apps.exit_status, 0) << command << ": " << apps.err;
    }
    EXPECT_TRUE(fs::is_regular_file(data / "apps.json"));
}

}  // namespace
}  // namespace tarvik::shell
