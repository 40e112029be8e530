/*
 * Works out where the program keeps its data, cache and autostart entry, and where its own
 * executable lies. The three folder functions share one lookup through the caller's environment
 * function and pass its error on unchanged. They only compose paths; no folder is created or
 * checked.
 */
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/linux/xdg_autostart.hpp"
#include "platform/paths.hpp"

namespace tarvik::platform {
namespace {

// An XDG base folder: the variable when it holds an absolute path (relative values are invalid by
// the base-directory rules and are ignored), otherwise the default under HOME.
std::expected<std::filesystem::path, std::string> xdg_base(const EnvLookup& env, std::string_view variable,
                                                           std::string_view home_default) {
    // Unset, empty and relative values all fall through to HOME: with XDG_DATA_HOME=data and
    // HOME=/home/u the base is /home/u/.local/share.
    if (auto value = env(variable); value && !value->empty() && value->front() == '/') {
        return std::filesystem::path(*value);
    }
    auto home = env("HOME");
    if (!home || home->empty()) {
        return std::unexpected(std::string(variable) + ": neither it nor HOME is set");
    }
    // The default must be relative, since joining an absolute path would discard HOME.
    return std::filesystem::path(*home) / home_default;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_dir(const EnvLookup& env) {
    auto base = xdg_base(env, "XDG_DATA_HOME", ".local/share");
    if (!base) {
        return base;
    }
    return *base / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> autostart_dir(const EnvLookup& env) {
    auto base = xdg_base(env, "XDG_CONFIG_HOME", ".config");
    if (!base) {
        return base;
    }
    return *base / "autostart";
}

std::expected<std::filesystem::path, std::string> app_cache_dir(const EnvLookup& env) {
    auto base = xdg_base(env, "XDG_CACHE_HOME", ".cache");
    if (!base) {
        return base;
    }
    return *base / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code error;
    // The kernel's link names the running binary whatever argv[0] or the working directory says;
    // the error_code overload reports failure without throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::unexpected("current executable: " + error.message());
    }
    return path;
}

std::filesystem::path program_file(const std::filesystem::path& folder, std::string_view name) {
    // The name is joined as given, with no suffix; an absolute name would replace the folder.
    return folder / name;
}

}  // namespace tarvik::platform
