#include "platform/apps.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

extern char** environ;

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir(const EnvLookup& env) {
    auto home = env("HOME");
    if (!home || home->empty()) {
        return std::nullopt;
    }
    return fs::path(*home);
}

// The XDG data folders in precedence order: the user's first, then XDG_DATA_DIRS, then the export
// folders of Flatpak and Snap in case the session was started without their profile scripts.
std::vector<fs::path> data_dirs(const EnvLookup& env) {
    std::vector<fs::path> dirs;
    const auto home = home_dir(env);
    if (auto value = env("XDG_DATA_HOME"); value && !value->empty() && value->front() == '/') {
        dirs.emplace_back(*value);
    } else if (home) {
        dirs.push_back(*home / ".local/share");
    }
    std::string system = "/usr/local/share:/usr/share";
    if (auto value = env("XDG_DATA_DIRS"); value && !value->empty()) {
        system = *value;
    }
    std::stringstream parts(system);
    for (std::string part; std::getline(parts, part, ':');) {
        if (!part.empty() && part.front() == '/') {
            dirs.emplace_back(part);
        }
    }
    if (home) {
        dirs.push_back(*home / ".local/share/flatpak/exports/share");
    }
    dirs.emplace_back("/var/lib/flatpak/exports/share");
    dirs.emplace_back("/var/lib/snapd/desktop");
    std::vector<fs::path> unique;
    std::set<fs::path> seen;
    for (auto& dir : dirs) {
        if (seen.insert(dir.lexically_normal()).second) {
            unique.push_back(dir);
        }
    }
    return unique;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// The desktop-file id of an entry: its path below applications/ with "/" turned into "-". An id seen
// in an earlier folder hides the same id in later ones, which is how a user's copy overrides or hides
// a system entry.
void collect_entries(const fs::path& applications, std::set<std::string>& seen_ids,
                     std::vector<InstalledProgram>& out) {
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(applications, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".desktop" && it->is_regular_file(ec)) {
            files.push_back(it->path());
        }
    }
    // By name rather than in the file system's hash order, so the scan reads the same everywhere.
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::string id = path.lexically_relative(applications).string();
        std::replace(id.begin(), id.end(), '/', '-');
        if (!seen_ids.insert(id).second) {
            continue;
        }
        std::unique_ptr<GDesktopAppInfo, GObjectUnref> info(
            g_desktop_app_info_new_from_filename(path.c_str()));
        if (!info || g_desktop_app_info_get_is_hidden(info.get()) ||
            !g_app_info_should_show(G_APP_INFO(info.get()))) {
            continue;
        }
        const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
        if (name == nullptr || *name == '\0') {
            continue;
        }
        out.push_back({name, path.string(), ""});
    }
}

struct Captured {
    int exit_code = -1;
    std::string out;
};

// Runs a program found on PATH with its standard output captured, standard error discarded. A
// package manager that hangs (a snapd that does not answer) is stopped after the deadline.
std::optional<Captured> run_captured(const std::string& program, std::vector<std::string> args) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    std::vector<char*> argv;
    std::string name = program;
    argv.push_back(name.data());
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return std::nullopt;
    }
    Captured result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    char buffer[8192];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd fd{pipe_fds[0], POLLIN, 0};
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(separator, start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end + 1;
    }
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (auto line : split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string first_existing(std::initializer_list<fs::path> candidates, std::string_view fallback) {
    std::error_code ec;
    for (const auto& candidate : candidates) {
        if (fs::is_regular_file(candidate, ec)) {
            return candidate.string();
        }
    }
    return std::string(fallback);
}

}  // namespace

std::vector<fs::path> program_folders(const EnvLookup& env) {
    std::vector<fs::path> folders{"/opt"};
    if (const auto home = home_dir(env)) {
        folders.push_back(*home / "Applications");
    }
    return folders;
}

bool is_program_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return false;
    }
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return extension == ".appimage" || access(path.c_str(), X_OK) == 0;
}

std::vector<InstalledProgram> menu_entries(const EnvLookup& env) {
    std::vector<InstalledProgram> out;
    std::set<std::string> seen_ids;
    for (const auto& dir : data_dirs(env)) {
        collect_entries(dir / "applications", seen_ids, out);
    }
    return out;
}

// `flatpak list --app` lists applications only (no runtimes); with --columns its lines are
// tab-separated and, on a pipe, carry no header.
std::vector<InstalledProgram> registered_programs(const EnvLookup& env) {
    const auto run = run_captured("flatpak", {"list", "--app", "--columns=name,application,version,origin"});
    if (!run || run->exit_code != 0) {
        return {};
    }
    const auto home = home_dir(env);
    std::vector<InstalledProgram> out;
    for (auto line : lines_of(run->out)) {
        const auto fields = split(line, '\t');
        if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) {
            continue;
        }
        const std::string id(fields[1]);
        // The exported menu entry starts the sandboxed application; the bare id is kept when there
        // is none so the row still says what it is.
        std::string path = first_existing(
            {home ? *home / ".local/share/flatpak/exports/share/applications" / (id + ".desktop")
                  : fs::path(),
             fs::path("/var/lib/flatpak/exports/share/applications") / (id + ".desktop")},
            id);
        out.push_back(
            {std::string(fields[0]), std::move(path), fields.size() > 2 ? std::string(fields[2]) : ""});
    }
    return out;
}

// `snap list` prints a header and whitespace-separated columns: Name Version Rev Tracking Publisher
// Notes. Bases, the core snaps, snapd itself, kernels and gadgets are system parts, not programs.
std::vector<InstalledProgram> packaged_programs(const EnvLookup&) {
    const auto run = run_captured("snap", {"list"});
    if (!run || run->exit_code != 0) {
        return {};
    }
    std::vector<InstalledProgram> out;
    const auto lines = lines_of(run->out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> fields;
        std::istringstream words{std::string(lines[i])};
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        if (fields.size() < 2) {
            continue;
        }
        const std::string notes = fields.size() >= 6 ? fields.back() : "-";
        bool system_part = false;
        for (auto note : split(notes, ',')) {
            system_part = system_part || note == "base" || note == "core" || note == "snapd" ||
                          note == "kernel" || note == "gadget" || note == "disabled";
        }
        if (system_part) {
            continue;
        }
        const std::string& name = fields[0];
        std::string path = first_existing(
            {fs::path("/var/lib/snapd/desktop/applications") / (name + "_" + name + ".desktop"),
             fs::path("/snap/bin") / name},
            name);
        out.push_back({name, std::move(path), fields[1]});
    }
    return out;
}

}  // namespace tarvik::platform
