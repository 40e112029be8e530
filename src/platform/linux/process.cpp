#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvik::platform {

namespace {

namespace fs = std::filesystem;

std::string system_text(int error) {
    return std::generic_category().message(error);
}

bool is_executable_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// Our own folder first, then PATH, as a bare program name is looked up on the other desktop platform.
std::expected<fs::path, int> find_program(std::string_view program) {
    if (program.find('/') != std::string_view::npos) {
        return fs::path(program);
    }
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec && is_executable_file(self.parent_path() / program)) {
        return self.parent_path() / program;
    }
    const char* path_env = std::getenv("PATH");
    const std::string_view search = path_env != nullptr ? path_env : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= search.size();) {
        const std::size_t end = std::min(search.find(':', start), search.size());
        const fs::path dir(search.substr(start, end - start));
        const fs::path candidate = (dir.empty() ? fs::path(".") : dir) / program;
        if (is_executable_file(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return std::unexpected(ENOENT);
}

}  // namespace

std::expected<void, std::string> spawn_detached(std::string_view program, std::span<const std::string> args) {
    const auto resolved = find_program(program);
    if (!resolved) {
        return std::unexpected(system_text(resolved.error()));
    }
    const std::string path = resolved->string();
    std::vector<char*> argv;
    std::string name(program);
    argv.push_back(name.data());
    std::vector<std::string> copies(args.begin(), args.end());
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a Ctrl+C in our terminal or the end of our process group leaves the server running.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(system_text(error));
    }
    // Reap it in the background if it ends while we still run, so it does not linger as a zombie.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return {};
}

std::uint64_t current_process_id() noexcept {
    return static_cast<std::uint64_t>(getpid());
}

}  // namespace tarvik::platform
