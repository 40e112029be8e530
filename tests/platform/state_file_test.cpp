#include "platform/state_file.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool write_proc(const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.close();
    return static_cast<bool>(file);
}

// Makes this (forked, single-threaded) process the root of its own user and mount namespaces, so it may
// mount a small or read-only file system that nobody else sees. False where the kernel refuses.
bool enter_private_mounts() {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return false;
    }
    return write_proc("/proc/self/setgroups", "deny") &&
           write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

constexpr int kNoNamespaces = 77;

TEST(StateFile, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
    test::TempDir tmp;
    const fs::path target = tmp.path() / "engine_settings.json";
    ASSERT_TRUE(replace_file(target, "first, and longer than the second").has_value());
    ASSERT_TRUE(replace_file(target, "second").has_value());
    EXPECT_EQ(test::read_file(target), "second");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"engine_settings.json"});
    const auto read = read_state_file(target);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_FALSE(read->missing);
    EXPECT_EQ(read->text, "second");
    EXPECT_TRUE(read_state_file(tmp.path() / "absent.json").value().missing);
}

// A full disk, a read-only folder and a rename that cannot happen: each write fails with its reason,
// the old file keeps its content and no temporary file is left beside it.
TEST(StateFile, AFailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* name;
        const char* error;
        std::size_t new_size;                          // the folder's file system holds 64 KiB
        bool (*break_folder)(const fs::path& folder);  // in the private mounts; false if it could not
    };
    const Case cases[] = {
        {"full disk", "write tmp: No space left on device", 1 << 20, [](const fs::path&) { return true; }},
        {"read-only folder", "write tmp: Read-only file system", 16,
         [](const fs::path& folder) {
             return mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
         }},
        {"target is a folder", "rename: Is a directory", 16,
         [](const fs::path& folder) {
             std::error_code ec;
             fs::remove(folder / "window-state.json", ec);
             return fs::create_directories(folder / "window-state.json" / "inside", ec);
         }},
    };
    for (const auto& c : cases) {
        test::TempDir tmp;
        const fs::path folder = tmp.path() / "small";
        fs::create_directories(folder);
        const auto outcome = test::run_forked(
            [&]() -> int {
                if (!enter_private_mounts() ||
                    mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
                    return kNoNamespaces;
                }
                const fs::path target = folder / "window-state.json";
                if (!replace_file(target, R"({"x":1,"y":2})") || !c.break_folder(folder)) {
                    std::cerr << c.name << ": fixture not made\n";
                    return 2;
                }
                const std::vector<std::string> before = names_in(folder);
                const auto written = replace_file(target, std::string(c.new_size, 'x'));
                int faults = 0;
                if (written || written.error() != c.error) {
                    std::cerr << c.name << ": " << (written ? "written" : written.error()) << "\n";
                    ++faults;
                }
                if (names_in(folder) != before) {
                    std::cerr << c.name << ": the folder changed (a temporary file stayed?)\n";
                    ++faults;
                }
                const auto read = read_state_file(target);
                if (fs::is_regular_file(target) && (!read || read->text != R"({"x":1,"y":2})")) {
                    std::cerr << c.name << ": the old content is gone\n";
                    ++faults;
                }
                return faults == 0 ? 0 : 1;
            },
            10s);
        if (outcome.exit_status == kNoNamespaces) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        EXPECT_EQ(outcome.exit_status, 0) << c.name;
    }
}

// A named pipe, a folder or a device where the file should be is refused at once: opening a pipe for
// reading would otherwise wait for a writer that never comes.
TEST(StateFile, ReadingRefusesWhatIsNotARegularFileWithoutWaiting) {
    test::TempDir tmp;
    const fs::path pipe = tmp.path() / "window-state.json";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(tmp.path() / "folder");
    for (const fs::path& path : {pipe, tmp.path() / "folder", fs::path("/dev/null")}) {
        const auto outcome = test::run_forked(
            [&] {
                const auto read = read_state_file(path);
                const std::string wanted = path.string() + ": not a regular file";
                if (read || read.error() != wanted) {
                    std::cerr << path << ": " << (read ? "read" : read.error()) << "\n";
                    return 1;
                }
                return 0;
            },
            5s);
        EXPECT_FALSE(outcome.hung) << path << " made the read wait";
        EXPECT_EQ(outcome.exit_status, 0) << path;
    }
}

}  // namespace
}  // namespace tarvik::platform
