#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/opener.hpp"

extern char** environ;

namespace tarvik::platform {

namespace {

// xdg-open's exit statuses, as its manual lists them.
std::expected<void, std::string> xdg_open_outcome(int status) {
    if (WIFSIGNALED(status)) {
        return std::unexpected("xdg-open: ended by signal " + std::to_string(WTERMSIG(status)));
    }
    switch (WEXITSTATUS(status)) {
        case 0:
            return {};
        case 1:
            return std::unexpected(std::string("xdg-open: error in command line syntax"));
        case 2:
            return std::unexpected(std::string("xdg-open: one of the files passed does not exist"));
        case 3:
            return std::unexpected(std::string("xdg-open: no program found to open it"));
        case 4:
            return std::unexpected(std::string("xdg-open: no application handles it"));
        default:
            return std::unexpected("xdg-open: exit status " + std::to_string(WEXITSTATUS(status)));
    }
}

}  // namespace

std::expected<void, std::string> open_with_default_handler(std::string_view target) {
    std::string program = "xdg-open";
    std::string argument(target);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        return std::unexpected("xdg-open: " + std::string(std::strerror(rc)));
    }
    // xdg-open hands the target over and ends at once, or ends with a failure when no handler takes it;
    // a desktop whose xdg-open stays with the handler is not waited for longer than this.
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return xdg_open_outcome(status);
        }
        if (done == -1 && errno != EINTR) {
            return {};
        }
        std::this_thread::sleep_for(10ms);
    }
    // Still running: the handler has it. The child must still be reaped.
    std::thread([pid] {
        int late = 0;
        while (waitpid(pid, &late, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace tarvik::platform
