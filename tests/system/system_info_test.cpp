/*
 * Feeds a made-up machine to the system information functions and checks the JSON they build.
 * FakeProbe returns whatever a test put in its fields and notes how it was asked for snapshots.
 * Layouts are compared as whole compact strings, so key order and number format count as well as
 * values. recommended_tier takes a byte count and needs no probe.
 */
#include <gtest/gtest.h>

#include <utility>

#include "core/json.hpp"
#include "system/system_info.hpp"

namespace tarvik::system {
namespace {

// The 64-bit type carries into products such as 100 * kGiB, which would not fit in 32 bits.
constexpr std::uint64_t kGiB = 1024ULL * 1024 * 1024;

// A machine described by the test.
class FakeProbe final : public platform::SystemProbe {
  public:
    platform::SystemSnapshot snap;
    std::vector<platform::DiskSample> disk_list;
    std::uint64_t uptime = 0;
    // Empty means the topology is unknown, and detect_hardware then reports the number of logical
    // processors.
    std::optional<std::uint32_t> cores;
    platform::OsRelease release;
    std::vector<platform::GpuSample> adapters;
    // One entry per snapshot() call, so comparing with a one-element list checks both the flag and
    // that a single snapshot was taken.
    std::vector<bool> asked_for_processes;

    // Hands out a copy without processes unless they were asked for, so a caller that passes the
    // wrong flag gets an empty list while snap stays intact.
    platform::SystemSnapshot snapshot(bool with_processes) override {
        asked_for_processes.push_back(with_processes);
        auto copy = snap;
        if (!with_processes) {
            copy.processes.clear();
        }
        return copy;
    }
    std::vector<platform::DiskSample> disks() override { return disk_list; }
    std::uint64_t uptime_ms() override { return uptime; }
    std::optional<std::uint32_t> physical_cores() override { return cores; }
    platform::OsRelease os_release() override { return release; }
    std::vector<platform::GpuSample> gpus() override { return adapters; }
};

TEST(SystemInfo, LayoutAndFigures) {
    FakeProbe probe;
    // Usage is the mean over the processors: (10 + 20 + 40.5) / 3 = 23.5.
    probe.snap.processors = {{"Ryzen 7", 3800, 10.0F}, {"Ryzen 7", 3800, 20.0F}, {"Ryzen 7", 3800, 40.5F}};
    // system_info counts in units of 2^30 bytes, so this reads 16.0, and used memory is total less
    // available: 16 - 4 = 12.0.
    probe.snap.memory_total = 16 * kGiB;
    probe.snap.memory_available = 4 * kGiB;
    probe.disk_list = {{"/home", 100 * kGiB, 50 * kGiB}};
    // Milliseconds are cut to whole seconds: 90,900 gives 90, not 91.
    probe.uptime = 90'900;
    const core::Json json = system_info(probe);
    EXPECT_EQ(
        core::dump_compact(json),
        R"({"cpu_brand":"Ryzen 7","cpu_cores":3,"cpu_usage_pct":23.5,"ram_total_gb":16.0,"ram_used_gb":12.0,)"
        R"("disks":[{"mount":"/home","total_gb":100.0,"free_gb":50.0}],"battery_pct":null,"uptime_secs":90})");
    EXPECT_EQ(probe.asked_for_processes, std::vector<bool>{false});
}

TEST(SystemInfo, NoProcessorsAndOddNames) {
    FakeProbe probe;
    // The byte 0xFF cannot occur in UTF-8, which JSON text requires, so it comes out as U+FFFD,
    // the bytes EF BF BD. With no processors the mean must be 0.0 rather than a division by zero.
    probe.disk_list = {{"/media/\xff", 0, 0}};
    const core::Json json = system_info(probe);
    EXPECT_EQ(json["cpu_brand"], "unknown");
    EXPECT_EQ(json["cpu_cores"], 0);
    EXPECT_EQ(json["cpu_usage_pct"], 0.0);
    EXPECT_EQ(json["disks"][0]["mount"], "/media/\xEF\xBF\xBD");
}

TEST(SystemInfo, RootDiskFirstThenByName) {
    struct Case {
        std::vector<std::string> listed;
        std::vector<std::string> shown;
    };
    // After the root, names go in byte order, so "/B" (0x42) precedes "/a" (0x61). Equal mounts
    // are both kept.
    for (const Case& c :
         {Case{{"/", "/home"}, {"/", "/home"}},
          Case{{"/media/usb", "/home", "/"}, {"/", "/home", "/media/usb"}},
          Case{{"/b", "/B", "/a"}, {"/B", "/a", "/b"}}, Case{{"/data", "/data"}, {"/data", "/data"}}}) {
        FakeProbe probe;
        for (const auto& mount : c.listed) {
            probe.disk_list.push_back({mount, kGiB, kGiB});
        }
        std::vector<std::string> shown;
        // Kept in a variable because a loop straight over system_info(probe)["disks"] could
        // outlive the temporary it refers into.
        const core::Json info = system_info(probe);
        for (const auto& disk : info["disks"]) {
            shown.push_back(disk["mount"]);
        }
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(ListRunningProcesses, LargestMemoryFirstStableAndAtMostFifty) {
    FakeProbe probe;
    // Pids 1 and 3 tie at 10 MB and must keep their listed order. 512 * 1024 bytes is half of
    // 2^20, hence 0.5.
    probe.snap.processes = {{1, "init", 10 * 1024 * 1024, 0.5F},
                            {2, "big", 300 * 1024 * 1024, 12.25F},
                            {3, "same-a", 10 * 1024 * 1024, 0.0F},
                            {4, "half", 512 * 1024, 1.0F}};
    const core::Json few = list_running_processes(probe);
    EXPECT_EQ(core::dump_compact(few), R"([{"pid":2,"name":"big","memory_mb":300.0,"cpu_pct":12.25},)"
                                       R"({"pid":1,"name":"init","memory_mb":10.0,"cpu_pct":0.5},)"
                                       R"({"pid":3,"name":"same-a","memory_mb":10.0,"cpu_pct":0.0},)"
                                       R"({"pid":4,"name":"half","memory_mb":0.5,"cpu_pct":1.0}])");
    EXPECT_EQ(probe.asked_for_processes, std::vector<bool>{true});

    probe.snap.processes.clear();
    // Memory grows with the pid, so the largest come last in the input. Sorting before the cut
    // gives 300 down to 251; cutting first would lose them.
    for (std::uint32_t pid = 1; pid <= 300; ++pid) {
        probe.snap.processes.push_back({pid, "p", pid * 1024ULL, 0.0F});
    }
    const core::Json many = list_running_processes(probe);
    ASSERT_EQ(many.size(), 50U);
    EXPECT_EQ(many[0]["pid"], 300);
    EXPECT_EQ(many[49]["pid"], 251);
}

TEST(RecommendedTier, DecimalGigabytesTruncated) {
    struct Case {
        std::uint64_t bytes;
        std::string_view tier;
    };
    // The tier follows bytes / 10^9 with the fraction dropped: 8 GiB is 8.59, so 8 and Low; 9.1
    // gives 9 and Mid; 16.99 gives 16, still Mid; 16 GiB is 17.18, so 17 and High; 32.9 gives 32,
    // still High; 32 GiB is 34.36 and Ultra. The last case is the largest 64-bit value.
    for (const Case& c : {Case{0, "Low"}, Case{8 * kGiB, "Low"}, Case{8'999'000'000, "Low"},
                          Case{9'100'000'000, "Mid"}, Case{12 * kGiB, "Mid"}, Case{16'990'000'000, "Mid"},
                          Case{17'070'000'000, "High"}, Case{16 * kGiB, "High"}, Case{32'900'000'000, "High"},
                          Case{32 * kGiB, "Ultra"}, Case{~0ULL, "Ultra"}}) {
        EXPECT_EQ(recommended_tier(c.bytes), c.tier) << c.bytes;
    }
}

TEST(DetectHardware, ProfileLayout) {
    FakeProbe probe;
    probe.snap.processors = {{"Core i7", 2904, 1.0F}, {"Core i7", 2904, 1.0F}};
    // The profile uses decimal gigabytes, unlike system_info: 17,179,869,184 bytes read 17.179869,
    // which also puts the tier at High.
    probe.snap.memory_total = 16 * kGiB;
    probe.snap.memory_available = 2'500'000'000;
    // Differs from the two processors above, so cores and threads cannot be mixed up unnoticed.
    probe.cores = 1;
    probe.release = {"Debian GNU/Linux", "12 (bookworm)", "6.1.0-18-amd64"};
    // The roomiest disk wins; on a tie the one listed last.
    probe.disk_list = {{"/", 100'000'000'000, 50'000'000'000},
                       {"/data", 1'000'000'000'000, 300'000'000'000},
                       {"/media/usb", 400'000'000'000, 300'000'000'000}};
    // The sample gives the driver's name before its version, which the JSON shows as api and
    // driver_version. Unknown video memory becomes null, while an empty version stays an empty
    // string.
    probe.adapters = {{"AMD", "Navi 23", 8'573'157'376, "amdgpu", "6.1"},
                      {"Intel", "UHD 630", std::nullopt, "i915", ""}};
    // The raw strings need the delimiter j, because the version "12 (bookworm)" contains the )"
    // that would end a plain one.
    EXPECT_EQ(
        core::dump_compact(detect_hardware(probe, "x86_64")),
        R"j({"os":{"name":"Debian GNU/Linux","version":"12 (bookworm)","kernel":"6.1.0-18-amd64","arch":"x86_64"},)j"
        R"j("arch":"x86_64","cpu":{"brand":"Core i7","cores":1,"threads":2,"frequency_mhz":2904},)j"
        R"j("ram":{"total_gb":17.179869,"available_gb":2.5},)j"
        R"j("disk":{"free_gb":300.0,"total_gb":400.0,"mount_point":"/media/usb"},)j"
        R"j("gpus":[{"vendor":"AMD","name":"Navi 23","vram_gb":8.573157,"driver_version":"6.1","api":"amdgpu"},)j"
        R"j({"vendor":"Intel","name":"UHD 630","vram_gb":null,"driver_version":"","api":"i915"}],)j"
        R"j("recommended_tier":"High"})j");
}

TEST(DetectHardware, EmptyMachineFallsBackToZeros) {
    FakeProbe probe;
    // Nothing else is set: a missing disk still yields an object with zeros and an empty mount
    // point, and missing adapters yield an empty array rather than null.
    probe.snap.processors = {{"", 0, 0.0F}, {"", 0, 0.0F}, {"", 0, 0.0F}};
    const core::Json json = detect_hardware(probe, "x86_64");
    EXPECT_EQ(json["cpu"]["cores"], 3);  // no topology: the logical count
    EXPECT_EQ(core::dump_compact(json["disk"]), R"({"free_gb":0.0,"total_gb":0.0,"mount_point":""})");
    EXPECT_EQ(json["gpus"], core::Json::array());
    EXPECT_EQ(json["recommended_tier"], "Low");
}

}  // namespace
}  // namespace tarvik::system
