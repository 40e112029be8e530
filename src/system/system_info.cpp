/*
 * Turns the samples of a SystemProbe into JSON for the system panel, the process list and the
 * hardware profile. Each of the three builders asks the probe anew and keeps nothing between
 * calls, so results of separate calls may differ slightly. Text read from the probe passes through
 * to_valid_utf8 before it enters the JSON. The panel and the process list divide by powers of
 * 1024, while the profile and its tier use decimal gigabytes in single precision, so the same
 * memory shows as two different figures.
 */
#include "system/system_info.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/utf8.hpp"

namespace tarvik::system {

namespace {

// The two unit systems must not be mixed: 17179869184 bytes are 16.0 by kGiB but about 17.18 by
// kDecimalGB.
constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr float kDecimalGB = 1e9F;

// JSON has no notation for NaN or infinity, so such a value becomes null.
core::Json number(double value) {
    return std::isfinite(value) ? core::Json(value) : core::Json(nullptr);
}

// The byte count is rounded to a float before the division, so large sizes keep only about seven
// significant digits.
core::Json decimal_gb(std::uint64_t bytes) {
    return core::float32_json(static_cast<float>(bytes) / kDecimalGB);
}

// The root file system is the one everybody looks for, so it leads; the rest follow by name.
void sort_disks(std::vector<platform::DiskSample>& disks) {
    // Two entries that compare equal, including two mounted at "/", keep the order the probe gave
    // them.
    std::stable_sort(disks.begin(), disks.end(), [](const auto& a, const auto& b) {
        const bool a_root = a.mount == "/";
        const bool b_root = b.mount == "/";
        if (a_root != b_root) {
            return a_root;
        }
        // With two roots this must be false both ways; the comparator would otherwise break the
        // strict ordering that std::stable_sort requires.
        return !a_root && a.mount < b.mount;
    });
}

// Converting a float outside the target's range is undefined behaviour, so NaN, negative and too
// large values are handled before the cast.
std::uint32_t saturating_u32(float value) noexcept {
    if (std::isnan(value) || value <= 0.0F) {
        return 0;
    }
    // This is 2^32, which a float holds exactly; 2^32 - 1 would be rounded up to it.
    if (value >= 4294967296.0F) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

core::Json system_info(platform::SystemProbe& probe) {
    const platform::SystemSnapshot snap = probe.snapshot(false);
    float usage_sum = 0.0F;
    for (const auto& processor : snap.processors) {
        usage_sum += processor.usage_pct;
    }
    const auto count = static_cast<std::uint32_t>(snap.processors.size());
    std::vector<platform::DiskSample> disks = probe.disks();
    sort_disks(disks);

    core::Json json = core::Json::object();
    json["cpu_brand"] =
        snap.processors.empty() ? std::string("unknown") : core::to_valid_utf8(snap.processors[0].brand);
    json["cpu_cores"] = count;
    // The mean over all processors: loads of 10 and 30 give 20. An empty list gives 0 instead of
    // dividing by zero.
    json["cpu_usage_pct"] = core::float32_json(count == 0 ? 0.0F : usage_sum / static_cast<float>(count));
    json["ram_total_gb"] = number(static_cast<double>(snap.memory_total) / kGiB);
    // Available memory is capped at the total because the unsigned subtraction would otherwise
    // wrap to a huge number; a larger reading gives 0 used.
    json["ram_used_gb"] = number(
        static_cast<double>(snap.memory_total - std::min(snap.memory_available, snap.memory_total)) / kGiB);
    core::Json disk_array = core::Json::array();
    for (const auto& disk : disks) {
        core::Json d = core::Json::object();
        d["mount"] = core::to_valid_utf8(disk.mount);
        d["total_gb"] = number(static_cast<double>(disk.total_bytes) / kGiB);
        d["free_gb"] = number(static_cast<double>(disk.available_bytes) / kGiB);
        disk_array.push_back(std::move(d));
    }
    json["disks"] = std::move(disk_array);
    json["battery_pct"] = nullptr;
    json["uptime_secs"] = probe.uptime_ms() / 1000;
    return json;
}

core::Json list_running_processes(platform::SystemProbe& probe) {
    std::vector<platform::ProcessSample> processes = probe.snapshot(true).processes;
    // Sorting comes before the cut at kProcessLimit, so the entries dropped are the smallest.
    // Equal sizes stay in probe order.
    std::stable_sort(processes.begin(), processes.end(),
                     [](const auto& a, const auto& b) { return a.memory_bytes > b.memory_bytes; });
    core::Json array = core::Json::array();
    for (std::size_t i = 0; i < processes.size() && i < kProcessLimit; ++i) {
        const auto& process = processes[i];
        core::Json p = core::Json::object();
        p["pid"] = process.pid;
        p["name"] = core::to_valid_utf8(process.name);
        p["memory_mb"] = number(static_cast<double>(process.memory_bytes) / kMiB);
        p["cpu_pct"] = core::float32_json(process.cpu_pct);
        array.push_back(std::move(p));
    }
    return array;
}

// The fraction is dropped before the comparison: 8 GiB is 8.59 decimal gigabytes, counts as 8 and
// gives "Low"; 16 GiB is 17.18, counts as 17 and gives "High".
std::string_view recommended_tier(std::uint64_t memory_total_bytes) noexcept {
    const std::uint32_t gb = saturating_u32(static_cast<float>(memory_total_bytes) / kDecimalGB);
    if (gb <= 8) {
        return "Low";
    }
    if (gb <= 16) {
        return "Mid";
    }
    return gb <= 32 ? "High" : "Ultra";
}

core::Json detect_hardware(platform::SystemProbe& probe, std::string_view arch) {
    const platform::SystemSnapshot snap = probe.snapshot(false);
    const auto threads = static_cast<std::uint32_t>(snap.processors.size());
    const platform::OsRelease release = probe.os_release();

    core::Json os = core::Json::object();
    os["name"] = core::to_valid_utf8(release.name);
    os["version"] = core::to_valid_utf8(release.version);
    os["kernel"] = core::to_valid_utf8(release.kernel);
    os["arch"] = arch;

    core::Json cpu = core::Json::object();
    cpu["brand"] = snap.processors.empty() ? std::string() : core::to_valid_utf8(snap.processors[0].brand);
    // When the probe can't tell the physical cores, the thread count stands in for them.
    cpu["cores"] = probe.physical_cores().value_or(threads);
    cpu["threads"] = threads;
    cpu["frequency_mhz"] = snap.processors.empty() ? 0 : snap.processors[0].frequency_mhz;

    core::Json ram = core::Json::object();
    ram["total_gb"] = decimal_gb(snap.memory_total);
    ram["available_gb"] = decimal_gb(snap.memory_available);

    // The roomiest disk; on a tie the one listed last.
    const std::vector<platform::DiskSample> disks = probe.disks();
    // Points into the local vector, which must stay unchanged until the JSON below is filled. With
    // no disks it stays null, giving zero sizes and an empty mount point.
    const platform::DiskSample* chosen = nullptr;
    for (const auto& disk : disks) {
        if (chosen == nullptr || disk.available_bytes >= chosen->available_bytes) {
            chosen = &disk;
        }
    }
    core::Json disk = core::Json::object();
    disk["free_gb"] = decimal_gb(chosen != nullptr ? chosen->available_bytes : 0);
    disk["total_gb"] = decimal_gb(chosen != nullptr ? chosen->total_bytes : 0);
    disk["mount_point"] = chosen != nullptr ? core::to_valid_utf8(chosen->mount) : std::string();

    core::Json gpus = core::Json::array();
    for (const auto& gpu : probe.gpus()) {
        core::Json g = core::Json::object();
        g["vendor"] = core::to_valid_utf8(gpu.vendor);
        g["name"] = core::to_valid_utf8(gpu.name);
        // Null means the memory size is unknown, which differs from a reported 0.
        g["vram_gb"] = gpu.vram_bytes ? decimal_gb(*gpu.vram_bytes) : core::Json(nullptr);
        g["driver_version"] = core::to_valid_utf8(gpu.driver_version);
        g["api"] = core::to_valid_utf8(gpu.driver);
        gpus.push_back(std::move(g));
    }

    core::Json json = core::Json::object();
    json["os"] = std::move(os);
    json["arch"] = arch;
    json["cpu"] = std::move(cpu);
    json["ram"] = std::move(ram);
    json["disk"] = std::move(disk);
    json["gpus"] = std::move(gpus);
    json["recommended_tier"] = recommended_tier(snap.memory_total);
    return json;
}

}  // namespace tarvik::system
