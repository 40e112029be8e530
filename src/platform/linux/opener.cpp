#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/opener.hpp"

extern char** environ;

namespace tarvik::platform {

std::expected<void, std::string> open_with_default_handler(std::string_view target) {
    std::string program = "xdg-open";
    std::string argument(target);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        return std::unexpected("xdg-open: " + std::string(std::strerror(rc)));
    }
    // Nobody waits for the handler, but the child must still be reaped.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace tarvik::platform
