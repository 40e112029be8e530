// The file manager and the system probe against the prefix: a stand-in explorer.exe in a Windows folder
// of our own, and the figures the system reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/file_manager.hpp"
#include "platform/system_probe.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/windows_version.hpp"
#include "record.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Explorer is looked for in the Windows folder SystemRoot names; this test's own copy of that folder
// holds the stand-in.
class FileManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(windows);
        fs::copy_file(test::programs_folder() / L"tarvik_stand_in.exe", windows / L"explorer.exe");
        const wchar_t* root = _wgetenv(L"SystemRoot");
        // Copied, because the pointer belongs to the C runtime's environment.
        old_root = root != nullptr ? root : L"";
        SetEnvironmentVariableW(L"SystemRoot", windows.c_str());
        SetEnvironmentVariableW(L"TARVIK_STAND_IN_RECORD", record.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"SystemRoot", old_root.c_str());
        SetEnvironmentVariableW(L"TARVIK_STAND_IN_RECORD", nullptr);
    }

    std::vector<std::string> arguments() const {
        auto received = test::wait_for_record(record);
        // The first two entries of the record are not arguments and are cut; a shorter record
        // comes back as it is, so a failing match shows it.
        return received.size() >= 2 ? std::vector<std::string>(received.begin() + 2, received.end())
                                    : received;
    }

    test::TempDir tmp;
    // Built from tmp, so tmp has to stay declared first.
    fs::path windows = tmp.path() / L"Windows";
    fs::path record = tmp.path() / L"record";
    std::wstring old_root;
};

// The space, ampersand, comma and non-ASCII letter in the path have to reach Explorer unchanged
// within the single /select, argument.
TEST_F(FileManagerTest, AFileIsSelectedInItsFolder) {
    const fs::path file = tmp.path() / L"Docs & Notes" / L"report \u00FC, final.txt";
    fs::create_directories(file.parent_path());
    std::ofstream(file).put('x');
    ASSERT_TRUE(show_in_file_manager(narrow(file.wstring()), true).has_value());
    EXPECT_THAT(arguments(), ElementsAre("/select," + narrow(file.wstring())));
}

TEST_F(FileManagerTest, AFolderIsOpenedAndARelativePathMadeFull) {
    const fs::path folder = tmp.path() / L"Docs";
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    fs::current_path(tmp.path());
    const auto shown = show_in_file_manager("Docs", false);
    // Put back before any assertion, so that a failed one can't leave the process in a folder
    // about to be deleted.
    fs::current_path(previous);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    EXPECT_THAT(arguments(), ElementsAre(narrow(folder.wstring())));
}

TEST_F(FileManagerTest, AMissingExplorerIsTheSystemsText) {
    // With the copy gone there is no Explorer at the redirected path, and the error text must be
    // the system's own for a missing file.
    fs::remove(windows / L"explorer.exe");
    const auto shown = show_in_file_manager(narrow(tmp.path().wstring()), false);
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error(), system_error_text(ERROR_FILE_NOT_FOUND));
}

TEST(WindowsRelease, MajorVersionFromTheBuild) {
    struct Case {
        const char* build;
        std::optional<std::uint32_t> major;
        const char* version;
    };
    // Builds 22000 and 22631 read as 11 even when the major version says 10 or is missing; 19045
    // takes the major version, or 0 without one. A build that isn't wholly a number, or is too
    // large for 32 bits like 99999999999, also falls back to the major version, and its text is
    // kept as given.
    const Case cases[] = {
        {"22631", 10, "11 (22631)"},
        {"22000", std::nullopt, "11 (22000)"},
        {"19045", 10, "10 (19045)"},
        {"19045", std::nullopt, "0 (19045)"},
        {"", 10, "10 ()"},
        {"22631a", 10, "10 (22631a)"},
        {"99999999999", 10, "10 (99999999999)"},
    };
    for (const auto& c : cases) {
        const OsRelease release = windows_release(c.build, c.major);
        EXPECT_EQ(release.name, "Windows");
        EXPECT_EQ(release.version, c.version) << c.build;
        EXPECT_EQ(release.kernel, c.build);
    }
}

TEST(WindowsSystemProbe, ProcessorsMemoryAndProcesses) {
    auto probe = make_system_probe();
    // The argument asks for the process list; with false, as checked at the end, it stays empty.
    const SystemSnapshot snap = probe->snapshot(true);
    EXPECT_EQ(snap.processors.size(), GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    for (const auto& processor : snap.processors) {
        EXPECT_FALSE(processor.brand.empty());
        EXPECT_GE(processor.usage_pct, 0.0F);
        EXPECT_LE(processor.usage_pct, 100.0F);
    }
    MEMORYSTATUSEX memory{};
    // GlobalMemoryStatusEx fails unless the structure's size is filled in first.
    memory.dwLength = sizeof(memory);
    ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
    EXPECT_EQ(snap.memory_total, memory.ullTotalPhys);
    EXPECT_GT(snap.memory_available, 0U);
    EXPECT_LE(snap.memory_available, snap.memory_total);
    const auto self = std::find_if(snap.processes.begin(), snap.processes.end(),
                                   [](const auto& p) { return p.pid == GetCurrentProcessId(); });
    ASSERT_NE(self, snap.processes.end());
    EXPECT_EQ(self->name, "platform_windows_tests.exe");
    EXPECT_GT(self->memory_bytes, 1024U * 1024U);
    EXPECT_TRUE(probe->snapshot(false).processes.empty());
}

TEST(WindowsSystemProbe, DisksUptimeCoresAndRelease) {
    auto probe = make_system_probe();
    const auto disks = probe->disks();
    ASSERT_FALSE(disks.empty());
    EXPECT_EQ(disks.front().mount, "C:\\");
    for (const auto& disk : disks) {
        EXPECT_EQ(disk.mount.size(), 3U);
        EXPECT_EQ(disk.mount.substr(1), ":\\");
        EXPECT_GT(disk.total_bytes, 0U);
        EXPECT_LE(disk.available_bytes, disk.total_bytes);
    }
    const ULONGLONG before = GetTickCount64();
    const std::uint64_t uptime = probe->uptime_ms();
    // Two tick counts bracket the call, so the uptime must agree with that clock, in milliseconds
    // since the system started.
    EXPECT_GE(uptime, before);
    EXPECT_LE(uptime, GetTickCount64());

    const auto cores = probe->physical_cores();
    ASSERT_TRUE(cores.has_value());
    EXPECT_GE(*cores, 1U);
    // Logical processors over all groups are the upper bound, since a core has at least one.
    EXPECT_LE(*cores, GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));

    // The test prefix is set to Windows 10.
    const OsRelease release = probe->os_release();
    EXPECT_EQ(release.name, "Windows");
    EXPECT_FALSE(release.kernel.empty());
    EXPECT_EQ(release.version, "10 (" + release.kernel + ")");
    EXPECT_TRUE(probe->gpus().empty());
    EXPECT_EQ(build_architecture(), "x86_64");
}

}  // namespace
}  // namespace tarvik::platform
