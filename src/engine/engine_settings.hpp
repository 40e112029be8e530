#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tarvik::engine {

inline constexpr std::string_view kSettingsFileName = "engine_settings.json";

struct EngineSettings {
    bool enabled = true;
    std::int32_t threshold = 5;  // stored and returned clamped to 4..20
    std::uint32_t schema_version = 1;

    bool operator==(const EngineSettings&) const = default;
};

// The application data folder as the shell resolved it, or the shell's error text.
using DataDirResult = std::expected<std::filesystem::path, std::string>;

// The folder is created with its missing parents. Errors: "app_data_dir: {error}",
// "create_dir_all({path}): {error}".
std::expected<std::filesystem::path, std::string> settings_path(const DataDirResult& data_dir);

// Exactly the three keys in order, two-space indentation, no final line feed.
std::string serialize_settings(const EngineSettings& settings);

// All three keys with their types are required, a key given twice is refused, other keys are ignored.
std::expected<EngineSettings, std::string> parse_settings(std::string_view text);

// A missing file gives the defaults; an unparsable one gives the defaults and one line on `diagnostics`.
// Errors: the path errors and "read {path}: {error}".
std::expected<EngineSettings, std::string> load_settings(const DataDirResult& data_dir,
                                                         std::ostream& diagnostics);

// Any failure at all gives the defaults, silently.
EngineSettings load_settings_or_defaults(const DataDirResult& data_dir);

// Writes through a temporary sibling and a rename; returns the record written.
std::expected<EngineSettings, std::string> store_settings(const DataDirResult& data_dir, bool enabled,
                                                          std::int64_t threshold);

core::Json to_json(const EngineSettings& settings);

}  // namespace tarvik::engine
