/*
 * Sorts a path or address into one of a few kinds of start and passes it to the platform layer.
 * launch_app tests in a fixed order: text containing "://", then a path that must exist, then a
 * shortcut file, and last a program; the first match sets the result's kind. Both entry points
 * trim white space first and return a platform failure as error text.
 */
#include "agent/launch.hpp"

#include <filesystem>
#include <system_error>

#include "core/files.hpp"
#include "core/unicode.hpp"
#include "platform/launcher.hpp"

namespace tarvik::agent {

core::Json to_json(const LaunchResult& result) {
    // Without a process id the key is still written, as null.
    return core::Json{{"pid", result.pid ? core::Json(*result.pid) : core::Json(nullptr)},
                      {"kind", result.kind}};
}

std::expected<LaunchResult, std::string> launch_app(std::string_view path) {
    const std::string t(core::trim_white_space(path));
    if (t.empty()) {
        return std::unexpected("Пустой путь");
    }
    // This comes before the file lookup because an address is no existing path and would be
    // reported as not found.
    if (t.find("://") != std::string::npos) {
        if (auto opened = platform::open_address(t); !opened) {
            return std::unexpected(opened.error());
        }
        return LaunchResult{std::nullopt, "shell-url"};
    }
    std::error_code ec;
    const std::filesystem::path target = core::path_from_utf8(t);
    // Passing ec keeps the check from throwing; a path that cannot be examined counts as not
    // found.
    if (!std::filesystem::exists(target, ec)) {
        return std::unexpected("Файл не найден: " + t);
    }
    if (platform::is_shortcut_file(target)) {
        if (auto opened = platform::open_shortcut(target); !opened) {
            return std::unexpected(opened.error());
        }
        return LaunchResult{std::nullopt, "lnk"};
    }
    auto pid = platform::start_program(target);
    if (!pid) {
        return std::unexpected("spawn: " + pid.error());
    }
    return LaunchResult{*pid, "exe"};
}

std::expected<void, std::string> open_url(std::string_view url) {
    const std::string u(core::trim_white_space(url));
    if (u.empty()) {
        return std::unexpected("Пустой URL");
    }
    // Mail addresses carry no "://", so they are recognised by their prefix instead.
    if (u.find("://") == std::string::npos && !(u.size() > 6 && u.starts_with("mailto:"))) {
        return std::unexpected("Не похоже на URL: " + u);
    }
    if (auto opened = platform::open_url_address(u); !opened) {
        return std::unexpected(opened.error());
    }
    return {};
}

}  // namespace tarvik::agent
