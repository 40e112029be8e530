// The launcher asks find_app on every pause in typing, so a query over a full inventory, including the
// read of apps.json, is measured; and the scan behind the cache: a desktop with 300 menu entries, cold
// and served from the cache. Fixtures are built in a temporary home for the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "agent/find_app.hpp"
#include "agent/inventory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarvik;

struct Fixture {
    fs::path home = fs::temp_directory_path() / ("tarvik-agent-bench-" + std::to_string(::getpid()));
    fs::path data = home / "data";
    fs::path xdg = home / "share";

    Fixture() {
        fs::create_directories(data);
        fs::create_directories(xdg / "applications");
        // A full inventory of 500 programs with names like a real menu's, for find_app.
        agent::AppsCache cache{agent::system_now_ms(), {}};
        for (int i = 0; i < 500; ++i) {
            const std::string n = std::to_string(i);
            cache.apps.push_back({"Program " + n + (i % 7 == 0 ? " Firefox Browser" : " Tool"),
                                  "/usr/share/applications/program-" + n + ".desktop", "", "lnk"});
        }
        std::ofstream(data / agent::kAppsCacheFile) << agent::serialise_apps_cache(cache);
        // 300 menu entries for the scan.
        for (int i = 0; i < 300; ++i) {
            const std::string n = std::to_string(i);
            std::ofstream(xdg / "applications" / ("app-" + n + ".desktop"))
                << "[Desktop Entry]\nType=Application\nName=Application " << n << "\nName[ru]=Программа " << n
                << "\nExec=/usr/bin/true %U\nCategories=Utility;\n";
        }
    }
    ~Fixture() {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }

    platform::EnvLookup env() const {
        return [this](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") {
                return home.string();
            }
            if (name == "XDG_DATA_HOME") {
                return xdg.string();
            }
            if (name == "XDG_DATA_DIRS") {
                return (home / "none").string();
            }
            return std::nullopt;
        };
    }
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

void BM_FindAppOver500WithCacheRead(benchmark::State& state) {
    const auto& f = fixture();
    const std::expected<fs::path, std::string> data_dir = f.data;
    for (auto _ : state) {
        benchmark::DoNotOptimize(agent::find_app("firefx", data_dir, agent::system_now_ms, [] {
            std::abort();  // the cache is fresh: a scan here would be a fault
            return std::vector<agent::AppInfo>{};
        }));
    }
}

void BM_ColdScan300MenuEntries(benchmark::State& state) {
    const auto& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(agent::scan_inventory(f.env(), {}));
    }
}

void BM_InventoryFromCache(benchmark::State& state) {
    const auto& f = fixture();
    const std::expected<fs::path, std::string> data_dir = f.data;
    for (auto _ : state) {
        benchmark::DoNotOptimize(agent::refresh_inventory(data_dir, agent::system_now_ms, [] {
            std::abort();
            return std::vector<agent::AppInfo>{};
        }));
    }
}

}  // namespace

BENCHMARK(BM_FindAppOver500WithCacheRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdScan300MenuEntries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InventoryFromCache)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
