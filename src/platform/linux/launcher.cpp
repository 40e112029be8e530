#include "platform/launcher.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

extern char** environ;

namespace tarvik::platform {
namespace {

std::string take_error(GError* error, std::string_view fallback) {
    if (error == nullptr) {
        return std::string(fallback);
    }
    std::string text = error->message;
    g_error_free(error);
    return text;
}

}  // namespace

bool is_shortcut_file(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return extension == ".desktop";
}

// GIO looks the scheme's handler up in the user's and the system's mimeapps.list and starts it with
// the address as one argument of its Exec line.
std::expected<void, std::string> open_address(std::string_view address) {
    const std::string uri(address);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        return std::unexpected("start: " + take_error(error, "no handler"));
    }
    return {};
}

std::expected<void, std::string> open_url_address(std::string_view address) {
    return open_address(address);
}

std::expected<void, std::string> open_shortcut(const std::filesystem::path& path) {
    std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
        g_desktop_app_info_new_from_filename(path.c_str()), &g_object_unref);
    if (!info) {
        return std::unexpected("start .desktop: not a launchable desktop entry: " + path.string());
    }
    GError* error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error)) {
        return std::unexpected("start .desktop: " + take_error(error, "launch failed"));
    }
    return {};
}

std::expected<std::uint32_t, std::string> start_program(const std::filesystem::path& path) {
    std::string program = path.string();
    char* argv[] = {program.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the program outlives us and our terminal's signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        return std::unexpected(std::generic_category().message(error));
    }
    // Nobody tracks the program, but it must not stay a zombie when it ends before we do.
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return static_cast<std::uint32_t>(pid);
}

}  // namespace tarvik::platform
