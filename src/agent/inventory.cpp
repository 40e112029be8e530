/*
 * Collects the installed applications and keeps the result in a cache file in the data folder.
 * refresh_inventory is the entry point: it returns the cached list while that is fresh, and
 * otherwise runs the scanner it was given, stores the outcome and returns it. scan_inventory
 * gathers program folders, menu entries, registered programs and packages in a Collector, which
 * drops repeats, then sorts and limits the list. The clock and the scanner are passed in, so the
 * freshness rule does not depend on the real time or machine.
 */
#include "agent/inventory.hpp"

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include "core/files.hpp"
#include "core/unicode.hpp"
#include "platform/apps.hpp"
#include "platform/state_file.hpp"

namespace tarvik::agent {
namespace {

namespace fs = std::filesystem;

// Orders entries that share a name, higher rank first. It removes nothing, so both entries stay in
// the list; an unknown source ranks 0.
int source_rank(std::string_view source) {
    if (source == "registry") {
        return 4;
    }
    if (source == "package") {
        return 3;
    }
    if (source == "lnk") {
        return 2;
    }
    return source == "folder" ? 1 : 0;
}

// Entries sorted by name: readdir's order is the file system's hash order, and a stable listing makes
// "the first program file" the same on every machine.
std::vector<fs::directory_entry> list_sorted(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, and an error while advancing keeps the
    // entries read so far.
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    return entries;
}

// Follows symbolic links, so a link to a folder counts as a folder, while a broken link or a
// failed query does not. The depth arguments of the callers, not this check, keep a cycle of links
// finite.
bool is_dir(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);
}

// The first program file directly in `dir`, else (depth 2) the first one directly inside one of its
// sub-folders.
std::optional<fs::path> find_executable(const fs::path& dir, int depth) {
    if (depth == 0) {
        return std::nullopt;
    }
    auto entries = list_sorted(dir);
    std::stable_partition(entries.begin(), entries.end(), [](const auto& e) { return is_dir(e); });
    // Moves the program files ahead of the folders, so the loop below returns one from this level
    // before it descends. With a folder "bin" and a program file "zed", "zed" wins although "bin"
    // sorts first.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const auto& e) { return !is_dir(e) && platform::is_program_file(e.path()); });
    for (const auto& entry : entries) {
        if (!is_dir(entry)) {
            if (platform::is_program_file(entry.path())) {
                return entry.path();
            }
            continue;
        }
        if (auto found = find_executable(entry.path(), depth - 1)) {
            return found;
        }
    }
    return std::nullopt;
}

// Gathers applications in the order they are added and drops repeats. Two entries are the same
// when both the lower-cased name and the lower-cased path agree; the first one added stays,
// whatever its source. The same name with another path remains a separate entry.
class Collector {
  public:
    void add(AppInfo app) {
        std::string key = core::to_lower(app.name) + "|" + core::to_lower(app.path);
        if (keys_.insert(std::move(key)).second) {
            apps_.push_back(std::move(app));
        }
    }

    void scan_folder(const fs::path& dir, int depth) {
        for (const auto& entry : list_sorted(dir)) {
            const std::string name = core::path_to_utf8(entry.path().filename());
            if (name.starts_with('.')) {
                continue;
            }
            if (is_dir(entry)) {
                // A folder stands for one application: it is listed under the folder's own name
                // with the first program found, and further programs in it are not added.
                if (auto found = find_executable(entry.path(), depth)) {
                    add({name, found->string(), "", "folder"});
                } else if (depth >= 2) {
                    scan_folder(entry.path(), 1);
                }
            } else if (platform::is_program_file(entry.path())) {
                add({name, core::path_to_utf8(entry.path()), "", "folder"});
            }
        }
    }

    // Callable only on an rvalue because it empties the list while the keys remain, so the
    // collector should not be used afterwards.
    std::vector<AppInfo> take() && { return std::move(apps_); }

  private:
    std::unordered_set<std::string> keys_;
    std::vector<AppInfo> apps_;
};

// The pointer refers into object and is valid only while that object lives unchanged. It is null
// when the key is absent or its value is not a string.
const core::Json* string_field(const core::Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

core::Json to_json(const AppInfo& app) {
    return core::Json{
        {"name", app.name}, {"path", app.path}, {"version", app.version}, {"source", app.source}};
}

core::Json to_json(const std::vector<AppInfo>& apps) {
    core::Json array = core::Json::array();
    for (const auto& app : apps) {
        array.push_back(to_json(app));
    }
    return array;
}

// A clock set before 1970 would give a negative time; it is reported as 0.
std::int64_t system_now_ms() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return std::max<std::int64_t>(ms, 0);
}

// All or nothing: a single entry with a missing or non-string field rejects the whole cache, and
// refresh_inventory then scans again and does not serve a partial list.
std::optional<AppsCache> parse_apps_cache(std::string_view text) {
    auto json = core::parse_json_strict(text);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    auto updated = json->find("updated_at");
    auto apps = json->find("apps");
    if (updated == json->end() || !updated->is_number_integer() || apps == json->end() || !apps->is_array()) {
        return std::nullopt;
    }
    AppsCache cache;
    cache.updated_at = updated->get<std::int64_t>();
    cache.apps.reserve(apps->size());
    for (const auto& item : *apps) {
        if (!item.is_object()) {
            return std::nullopt;
        }
        const auto* name = string_field(item, "name");
        const auto* path = string_field(item, "path");
        const auto* version = string_field(item, "version");
        const auto* source = string_field(item, "source");
        if (!name || !path || !version || !source) {
            return std::nullopt;
        }
        cache.apps.push_back({name->get<std::string>(), path->get<std::string>(), version->get<std::string>(),
                              source->get<std::string>()});
    }
    return cache;
}

// The keys written here and in to_json are the ones parse_apps_cache requires, so they must change
// together.
std::string serialise_apps_cache(const AppsCache& cache) {
    return core::dump_compact(core::Json{{"updated_at", cache.updated_at}, {"apps", to_json(cache.apps)}});
}

std::vector<AppInfo> scan_inventory(const platform::EnvLookup& env) {
    return scan_inventory(env, platform::program_folders(env));
}

std::vector<AppInfo> scan_inventory(const platform::EnvLookup& env,
                                    const std::vector<fs::path>& program_folders) {
    Collector collector;
    for (const auto& folder : program_folders) {
        collector.scan_folder(folder, 2);
    }
    // These are added after the folders and in this order. As Collector keeps the first of two
    // identical entries, the order decides which source label survives.
    const std::pair<std::vector<platform::InstalledProgram>, const char*> sources[] = {
        {platform::menu_entries(env), "lnk"},
        {platform::registered_programs(env), "registry"},
        {platform::packaged_programs(env), "package"},
    };
    for (const auto& [programs, source] : sources) {
        for (const auto& program : programs) {
            collector.add({program.name, program.path, program.version, source});
        }
    }
    auto apps = std::move(collector).take();
    // Pairs each lower-cased name with its index, so lower-casing runs once per application and
    // not in every comparison.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(apps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        keys.emplace_back(core::to_lower(apps[i].name), i);
    }
    // For equal names a registry entry (rank 4) precedes an lnk entry (rank 2); equal ranks stay
    // in the order collected.
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return source_rank(apps[a.second].source) > source_rank(apps[b.second].source);
    });
    std::vector<AppInfo> sorted;
    sorted.reserve(std::min(keys.size(), kMaxApps));
    // The cut follows the sort, so entries beyond kMaxApps are lost from the end of the name
    // order. Moving out of apps must also wait until here, because the comparison reads the
    // sources.
    for (std::size_t i = 0; i < keys.size() && i < kMaxApps; ++i) {
        sorted.push_back(std::move(apps[keys[i].second]));
    }
    return sorted;
}

std::vector<AppInfo> refresh_inventory(const std::expected<fs::path, std::string>& data_dir, const NowMs& now,
                                       const Scanner& scan) {
    if (data_dir) {
        const fs::path file = *data_dir / kAppsCacheFile;
        if (auto read = platform::read_state_file(file); read && !read->missing) {
            // A time ahead of the clock (the clock was set back) is not "fresh": it would otherwise stay
            // fresh until the clock caught up.
            if (auto cache = parse_apps_cache(read->text)) {
                const std::int64_t age = now() - cache->updated_at;
                if (age >= 0 && age < kAppsCacheLifetimeMs) {
                    return std::move(cache->apps);
                }
            }
        }
    }
    // Reached when there is no data folder or the cache file is missing, unreadable, malformed or
    // expired.
    AppsCache cache;
    cache.apps = scan();
    // Taken after the scan, so a slow scan does not use up part of the cache's lifetime.
    cache.updated_at = now();
    if (data_dir) {
        std::error_code ec;
        fs::create_directories(*data_dir, ec);
        // Failures only cost the next call a scan.
        (void)platform::replace_file(*data_dir / kAppsCacheFile, serialise_apps_cache(cache));
    }
    // A member is not moved implicitly on return; without std::move the whole list would be
    // copied.
    return std::move(cache.apps);
}

}  // namespace tarvik::agent
