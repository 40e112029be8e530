/*
 * Tests the Linux system probe in two ways. The first tests query the running machine and compare
 * the answers with /proc/meminfo, sysconf and this process itself, using loose bounds where values
 * vary. The Sysfs tests instead build a small fake tree, or pass plain text, so that core
 * counting, adapter listing and release parsing can be checked against exact values on any
 * computer.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/sysfs.hpp"
#include "platform/system_probe.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

// Reads groups of key, number and unit. That works because MemTotal stands on the first line; some
// later lines carry no unit and would shift the reading. The kernel's figure is in units of 1024
// bytes, and 0 means the line was not found.
std::uint64_t meminfo_total_bytes() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    while (in >> key >> kib >> unit) {
        if (key == "MemTotal:") {
            return kib * 1024;
        }
    }
    return 0;
}

TEST(LinuxSystemProbe, AgreesWithTheMachineItRunsOn) {
    auto probe = make_system_probe();
    const SystemSnapshot snap = probe->snapshot(true);
    EXPECT_EQ(snap.memory_total, meminfo_total_bytes());
    EXPECT_GT(snap.memory_available, 0U);
    EXPECT_LE(snap.memory_available, snap.memory_total);
    // This sysconf value counts configured processors, offline ones included, so the probe must
    // list those as well.
    EXPECT_EQ(snap.processors.size(), static_cast<std::size_t>(sysconf(_SC_NPROCESSORS_CONF)));
    for (const auto& processor : snap.processors) {
        EXPECT_GE(processor.usage_pct, 0.0F);
        EXPECT_LE(processor.usage_pct, 100.0F);
    }

    const auto self = std::find_if(snap.processes.begin(), snap.processes.end(), [](const ProcessSample& p) {
        return p.pid == static_cast<std::uint32_t>(getpid());
    });
    ASSERT_NE(self, snap.processes.end());
    // This is the name of the test binary, so renaming that program breaks the check. Its 14
    // characters fit within the 15 Linux keeps for a process name.
    EXPECT_EQ(self->name, "platform_tests");
    // Sanitised test programs are not small, but they are not gigabytes either.
    EXPECT_GT(self->memory_bytes, 1U << 20);
    EXPECT_LT(self->memory_bytes, 4ULL << 30);

    const auto disks = probe->disks();
    ASSERT_FALSE(disks.empty());
    EXPECT_EQ(disks[0].mount, "/");
    EXPECT_GT(disks[0].total_bytes, 0U);
    // Kernel file systems and mounted snap images are not disks a user can fill, so they must be
    // left out.
    for (const auto& disk : disks) {
        EXPECT_FALSE(disk.mount.starts_with("/proc") || disk.mount.starts_with("/sys") ||
                     disk.mount.starts_with("/snap/"))
            << disk.mount;
    }

    const OsRelease release = probe->os_release();
    EXPECT_FALSE(release.name.empty());
    EXPECT_FALSE(release.kernel.empty());
    EXPECT_GT(probe->uptime_ms(), 0U);
}

TEST(LinuxSystemProbe, ABusyProcessorShowsInItsUsage) {
    std::atomic<bool> stop = false;
    // A relaxed load is enough, since the flag guards no other data and the join does the rest.
    std::thread spinner([&stop] {
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    // Gives the spinner time to get going before the measurement begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto probe = make_system_probe();
    const auto started = std::chrono::steady_clock::now();
    const SystemSnapshot snap = probe->snapshot(true);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The thread is stopped and joined ahead of the first ASSERT: leaving the test with a joinable
    // thread would end the program through std::terminate.
    stop = true;
    spinner.join();

    float busiest = 0.0F;
    for (const auto& processor : snap.processors) {
        busiest = std::max(busiest, processor.usage_pct);
    }
    EXPECT_GT(busiest, 10.0F);  // modest: other work shares this machine
    const auto self = std::find_if(snap.processes.begin(), snap.processes.end(), [](const ProcessSample& p) {
        return p.pid == static_cast<std::uint32_t>(getpid());
    });
    ASSERT_NE(self, snap.processes.end());
    EXPECT_GT(self->cpu_pct, 10.0F);
    // Usage is the difference between two counter readings, so a first snapshot has to wait
    // between them. The bound holds that gap to at least 200 ms, as a shorter one would make the
    // percentages coarse.
    EXPECT_GE(elapsed, std::chrono::milliseconds(200));
}

TEST(Sysfs, CountsCoresByPackageAndCore) {
    test::TempDir sys;
    // Two packages; cpu0/cpu1 and cpu4/cpu5 are hyper-threads of one core each; cpu3 is offline.
    const std::pair<const char*, std::pair<const char*, const char*>> cpus[] = {{"cpu0", {"0", "0"}},
                                                                                {"cpu1", {"0", "0"}},
                                                                                {"cpu2", {"0", "1"}},
                                                                                {"cpu4", {"1", "0"}},
                                                                                {"cpu5", {"1", "0"}}};
    // The distinct pairs of package and core are 0/0, 0/1 and 1/0, which makes three. Core ids
    // start again in each package, so counting them alone would give two, and counting folders
    // with a topology would give five.
    for (const auto& [cpu, ids] : cpus) {
        sys.write(std::string("devices/system/cpu/") + cpu + "/topology/physical_package_id",
                  std::string(ids.first) + "\n");
        sys.write(std::string("devices/system/cpu/") + cpu + "/topology/core_id",
                  std::string(ids.second) + "\n");
    }
    // An offline processor has a folder but no topology, and cpufreq merely shares the prefix;
    // neither may add a core or make the count fail.
    fs::create_directories(sys.path() / "devices/system/cpu/cpu3");
    fs::create_directories(sys.path() / "devices/system/cpu/cpufreq");
    EXPECT_EQ(linux_sysfs::physical_cores(sys.path()), 3U);

    test::TempDir empty;
    // Without any processor folder the count is unknown, which is reported as empty and not as
    // zero.
    EXPECT_EQ(linux_sysfs::physical_cores(empty.path()), std::nullopt);
}

TEST(Sysfs, ListsGraphicsAdaptersWithNamesAndMemory) {
    test::TempDir sys;
    // Lays out one PCI device as sysfs does. The driver is a link, and its name is the last part
    // of the link's target.
    const auto card = [&sys](const std::string& pci, const std::string& vendor, const std::string& device,
                             const std::string& driver) {
        sys.write("devices/" + pci + "/vendor", vendor + "\n");
        sys.write("devices/" + pci + "/device", device + "\n");
        fs::create_directories(sys.path() / "bus/drivers" / driver);
        fs::create_directory_symlink(sys.path() / "bus/drivers" / driver,
                                     sys.path() / "devices" / pci / "driver");
    };
    card("0000:03:00.0", "0x1002", "0x73ff", "amdgpu");
    sys.write("devices/0000:03:00.0/mem_info_vram_total", "8573157376\n");
    card("0000:00:02.0", "0x8086", "0x3e92", "i915");
    // The version is filed under the module's name, not under the device. Only amdgpu gets one
    // here, and only its card has a memory figure.
    sys.write("module/amdgpu/version", "6.1\n");
    fs::create_directories(sys.path() / "class/drm");
    // This entry also leads to the Intel device, but its name is not card plus a number. Counting
    // it, or renderD128 below, would list more than the two adapters expected.
    fs::create_directory_symlink(sys.path() / "devices/0000:00:02.0", sys.path() / "class/drm/card0-dummy");
    fs::create_directories(sys.path() / "class/drm/card0");
    fs::create_directory_symlink(sys.path() / "devices/0000:00:02.0", sys.path() / "class/drm/card0/device");
    fs::create_directories(sys.path() / "class/drm/card1");
    fs::create_directory_symlink(sys.path() / "devices/0000:03:00.0", sys.path() / "class/drm/card1/device");
    fs::create_directories(sys.path() / "class/drm/renderD128");

    test::TempDir share;
    // In this format a vendor starts at the margin, a device has one tab and a subsystem two. The
    // Intel block holds 3e90 but not 3e92, so that card falls back to its bare numbers.
    const fs::path ids = share.write("pci.ids",
                                     "# comment\n1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                                     "\t73ff  Navi 23 [Radeon RX 6600/6600 XT/6600M]\n"
                                     "\t\t1002 0e0d  subsystem line\n"
                                     "8086  Intel Corporation\n\t3e90  UHD Graphics 610\n");

    // The first path does not exist; the search must pass over it and use the second.
    const auto gpus = linux_sysfs::gpus(sys.path(), {share.path() / "missing.ids", ids});
    ASSERT_EQ(gpus.size(), 2U);
    // The vendor is a short name, not the list's longer company text. card0 comes first although
    // the AMD device was created before it.
    EXPECT_EQ(gpus[0].vendor, "Intel");
    EXPECT_EQ(gpus[0].name, "PCI 8086:3e92");  // not in the list
    EXPECT_EQ(gpus[0].driver, "i915");
    EXPECT_FALSE(gpus[0].vram_bytes);
    EXPECT_EQ(gpus[1].vendor, "AMD");
    EXPECT_EQ(gpus[1].name, "Navi 23 [Radeon RX 6600/6600 XT/6600M]");
    EXPECT_EQ(gpus[1].vram_bytes, 8573157376U);
    EXPECT_EQ(gpus[1].driver_version, "6.1");
}

TEST(Sysfs, ReadsTheDistributionsNameAndVersion) {
    // VERSION wins over VERSION_ID even though it comes later, NAME is taken rather than
    // PRETTY_NAME, and the commented line is ignored.
    const OsRelease quoted = linux_sysfs::parse_os_release(
        "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
        "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n# VERSION=nope\n");
    EXPECT_EQ(quoted.name, "Debian GNU/Linux");
    EXPECT_EQ(quoted.version, "12 (bookworm)");
    // Without VERSION the version falls back to VERSION_ID. Both spellings of NAME mean Arch Linux
    // in shell syntax, so neither the backslash nor the single quotes may remain.
    const OsRelease rolling =
        linux_sysfs::parse_os_release("NAME=Arch\\ Linux\nNAME='Arch Linux'\nVERSION_ID=rolling\n");
    EXPECT_EQ(rolling.name, "Arch Linux");
    EXPECT_EQ(rolling.version, "rolling");
}

}  // namespace
}  // namespace tarvik::platform
