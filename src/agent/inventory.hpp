#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/environment.hpp"

namespace tarvik::agent {

// One installed program as the launcher shows it.
struct AppInfo {
    std::string name;
    std::string path;
    std::string version;
    std::string source;  // "folder", "lnk", "registry" or "package"

    bool operator==(const AppInfo&) const = default;
};

core::Json to_json(const AppInfo& app);
core::Json to_json(const std::vector<AppInfo>& apps);

// The content of apps.json.
struct AppsCache {
    std::int64_t updated_at = 0;  // Unix milliseconds of the scan
    std::vector<AppInfo> apps;
};

inline constexpr std::int64_t kAppsCacheLifetimeMs = 3'600'000;
inline constexpr std::size_t kMaxApps = 500;
inline constexpr std::string_view kAppsCacheFile = "apps.json";

using NowMs = std::function<std::int64_t()>;
std::int64_t system_now_ms();

// Any defect (syntax, a key given twice, a missing key, a wrong type) makes the whole file absent.
std::optional<AppsCache> parse_apps_cache(std::string_view text);
std::string serialise_apps_cache(const AppsCache& cache);

// Every source in order: program folders, menu entries, the application installer, packages. Exact
// duplicates (same name and path, ignoring case) keep their first occurrence; the list comes sorted by
// name, the higher-ranked source first among equal names, and cut to kMaxApps.
std::vector<AppInfo> scan_inventory(const platform::EnvLookup& env);
// The same with the program folders given (tests hand in their own in place of /opt).
std::vector<AppInfo> scan_inventory(const platform::EnvLookup& env,
                                    const std::vector<std::filesystem::path>& program_folders);

// The inventory as apps.json holds it when it is younger than an hour; otherwise a scan, which is then
// written there. Without a data folder every call scans.
using Scanner = std::function<std::vector<AppInfo>()>;
std::vector<AppInfo> refresh_inventory(const std::expected<std::filesystem::path, std::string>& data_dir,
                                       const NowMs& now, const Scanner& scan);

}  // namespace tarvik::agent
