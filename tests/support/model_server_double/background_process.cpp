/*
 * Keeps one child program running and records its end exactly once. The constructor spawns it;
 * exited polls and terminate stops it, and both store the reaped result in status_. Once that is
 * set, neither signals nor waits for the pid again, since the system may have given the number to
 * another process. wait_for_listening_port follows the child's log file and uses exited to give up
 * early.
 */
#include "support/model_server_double/background_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarvik::test {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv,
                                     const std::vector<std::pair<std::string, std::string>>& env,
                                     const std::string& stderr_path) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        // An inherited variable that `env` also names is left out here and appended once below, so
        // the child never sees two entries for it.
        for (const auto& [key, value] : env) {
            replaced = replaced || key == name;
        }
        if (!replaced) {
            environment.push_back(text);
        }
    }
    for (const auto& [key, value] : env) {
        environment.push_back(key + "=" + value);
    }
    // These pointers lead into the strings of `environment`, as argp's do into `args`; neither
    // vector may change before the spawn.
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int spawned = posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, hence strerror(spawned) and not errno.
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(spawned));
    }
}

BackgroundProcess::~BackgroundProcess() {
    terminate();
}

int BackgroundProcess::terminate() {
    if (!status_) {
        kill(pid_, SIGTERM);
        int raw = 0;
        // Waits without a time limit, so the child has to end on SIGTERM.
        waitpid(pid_, &raw, 0);
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return *status_;
}

bool BackgroundProcess::exited() {
    if (status_) {
        return true;
    }
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return true;
    }
    return false;
}

std::optional<int> wait_for_listening_port(BackgroundProcess& child, const std::string& stderr_path,
                                           int patience_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
    const std::string marker = "Listening on ";
    while (std::chrono::steady_clock::now() < deadline) {
        // Reopened each round to see what was added; a file that doesn't exist yet reads as empty
        // text.
        std::ifstream file(stderr_path);
        std::stringstream text;
        text << file.rdbuf();
        const std::string log = text.str();
        const std::size_t at = log.find(marker);
        const std::size_t end = at == std::string::npos ? at : log.find(' ', at + marker.size());
        if (end != std::string::npos) {
            const std::string address = log.substr(at + marker.size(), end - at - marker.size());
            // The last colon is the one before the port, also in "[::1]:11434".
            return std::stoi(address.substr(address.rfind(':') + 1));
        }
        if (child.exited()) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace tarvik::test
