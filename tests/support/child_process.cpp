/*
 * Starts a child, either a spawned program or a forked copy of the test, and turns its end into a
 * ChildResult. Both ways meet in wait_for, which polls for the exit against a deadline. A spawned
 * program writes into two temporary files instead of pipes, so much output can't block it while
 * the parent only polls; the files are read back after it has ended.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarvik::test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

// Waits for the child, killing it once the limit has passed.
ChildResult wait_for(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    ChildResult result;
    int status = 0;
    for (;;) {
        // WNOHANG makes this return 0 while the child runs, which leaves room to check the clock
        // between polls.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child and refreshes `status`, so a hung child normally reports
            // signal 9 with exit_status still -1.
            waitpid(pid, &status, 0);
            result.hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv) {
    // A finite day, because the largest milliseconds value would overflow when added to the clock.
    return run_child(argv, std::chrono::hours(24));
}

ChildResult run_forked(const std::function<int()>& body, std::chrono::milliseconds limit) {
    // Text still buffered here would be copied by the fork and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        // _exit skips the parent's exit handlers and static destructors. Only the low eight bits
        // arrive: 256 reads as 0.
        _exit(body());
    }
    return wait_for(pid, limit);
}

ChildResult run_child(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    char out_path[] = "/tmp/tarvik-child-out-XXXXXX";
    char err_path[] = "/tmp/tarvik-child-err-XXXXXX";
    const int out_fd = mkstemp(out_path);
    const int err_fd = mkstemp(err_path);
    if (out_fd < 0 || err_fd < 0) {
        throw std::runtime_error("mkstemp failed");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn doesn't search PATH, so argv[0] must be a path.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out_fd);
    close(err_fd);
    if (spawned != 0) {
        throw std::runtime_error("posix_spawn failed for " + argv.front());
    }

    ChildResult result = wait_for(pid, limit);
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    std::remove(out_path);
    std::remove(err_path);
    return result;
}

}  // namespace tarvik::test
