// Speed of the file and system tools on trees built here: search_files over 200,000+ entries (with
// node_modules and .git folders it must skip), list_directory of a 100,000-entry folder, and
// system_info with its sample window. `files_bench --make-tree DIR` only builds the search tree, for
// the side-by-side comparison with find and fd (bench/search_compare.sh).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/system_probe.hpp"
#include "system/file_tools.hpp"
#include "system/system_info.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kWords[] = {"alpha", "report", "notes", "image", "data", "main", "index", "config"};
constexpr const char* kExtensions[] = {".txt", ".md", ".rs", ".png", ".json", ".ts", ".c", ".log"};

std::size_t touch_files(const fs::path& dir, int count, int salt) {
    for (int i = 0; i < count; ++i) {
        const int w = (i + salt) % 8;
        std::ofstream(dir / (std::string(kWords[w]) + "_" + std::to_string(salt) + "_" + std::to_string(i) +
                             kExtensions[(i * 3 + salt) % 8]));
    }
    return static_cast<std::size_t>(count);
}

// Folders three wide and eight deep with 18 files each; every third-level folder holds a
// node_modules of 1,500 files and a .git of 500, as real projects do.
std::size_t make_tree(const fs::path& dir, int depth, int& salt) {
    fs::create_directories(dir);
    std::size_t entries = touch_files(dir, 18, salt++);
    if (depth == 3) {
        for (int p = 0; p < 5; ++p) {
            const fs::path package = dir / "node_modules" / ("package-" + std::to_string(p));
            fs::create_directories(package);
            entries += 1 + touch_files(package, 300, salt++);
        }
        for (int g = 0; g < 2; ++g) {
            const fs::path objects = dir / ".git" / ("objects-" + std::to_string(g));
            fs::create_directories(objects);
            entries += 1 + touch_files(objects, 250, salt++);
        }
        entries += 2;
    }
    if (depth < 8) {
        for (int child = 0; child < 3; ++child) {
            entries += 1 + make_tree(dir / ("dir" + std::to_string(child) + "_" + kWords[(child + depth) % 8]),
                                     depth + 1, salt);
        }
    }
    return entries;
}

fs::path g_tree;
fs::path g_wide;

void BM_SearchNoMatch(benchmark::State& state) {
    for (auto _ : state) {
        auto result = tarvik::system::search_files(g_tree.string(), "zzqx", 500);
        benchmark::DoNotOptimize(result);
    }
}

void BM_SearchFrequent(benchmark::State& state) {
    for (auto _ : state) {
        auto result = tarvik::system::search_files(g_tree.string(), "Report", 500);
        benchmark::DoNotOptimize(result);
    }
}

void BM_ListDirectory100k(benchmark::State& state) {
    for (auto _ : state) {
        auto listing = tarvik::system::list_directory(g_wide.string());
        benchmark::DoNotOptimize(listing);
    }
}

void BM_SystemInfo(benchmark::State& state) {
    for (auto _ : state) {
        auto probe = tarvik::platform::make_system_probe();
        auto json = tarvik::system::system_info(*probe);
        benchmark::DoNotOptimize(json);
    }
}

BENCHMARK(BM_SearchNoMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchFrequent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListDirectory100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SystemInfo)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--make-tree") {
        int salt = 0;
        std::cout << make_tree(argv[2], 0, salt) << " entries\n";
        return 0;
    }
    std::string pattern = (fs::temp_directory_path() / "tarvik-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return 1;
    }
    const fs::path root = pattern;
    int salt = 0;
    g_tree = root / "tree";
    std::cerr << "search tree: " << make_tree(g_tree, 0, salt) << " entries\n";
    g_wide = root / "wide";
    fs::create_directories(g_wide);
    touch_files(g_wide, 100'000, 0);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(root);
    return 0;
}
