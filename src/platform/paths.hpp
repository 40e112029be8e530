#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/environment.hpp"

namespace tarvik::platform {

inline constexpr std::string_view kAppIdentifier = "app.tarvik.local";

// The per-user application data folder (window-state.json and the engine settings live there).
// It is not created here: writers create it when they first need it.
std::expected<std::filesystem::path, std::string> app_data_dir(const EnvLookup& env);

// A per-user cache folder for files the program can always recreate (the tray icon image).
std::expected<std::filesystem::path, std::string> app_cache_dir(const EnvLookup& env);

// The absolute path of the running program.
std::expected<std::filesystem::path, std::string> current_executable();

// The file of the program called `name` in `folder`, with the system's suffix for programs.
std::filesystem::path program_file(const std::filesystem::path& folder, std::string_view name);

}  // namespace tarvik::platform
