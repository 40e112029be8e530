#pragma once

// A child program that keeps running while a test talks to it, such as the `ollama` program of the
// model-server double. The destructor stops it with SIGTERM, so a failing test leaves no process behind.

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::test {

class BackgroundProcess {
  public:
    // Starts argv[0] (a path) with the current environment plus `env`, standard input from /dev/null,
    // standard output discarded and standard error appended to `stderr_path`. Throws when it cannot start.
    BackgroundProcess(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env,
                      const std::string& stderr_path);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Sends SIGTERM and waits; the exit status, or -1 when the child ended on a signal. A second call
    // returns the first result.
    int terminate();

    // Whether the child has ended on its own (it is then reaped).
    bool exited();

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Waits until the double's program writes its "Listening on host:port" line to `stderr_path` and returns
// the port; nullopt when the child ends first or nothing appears within `patience_ms`.
std::optional<int> wait_for_listening_port(BackgroundProcess& child, const std::string& stderr_path,
                                           int patience_ms = 30000);

}  // namespace tarvik::test
