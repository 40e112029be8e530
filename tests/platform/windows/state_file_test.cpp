// The per-user JSON files' routine through the wide API: unique temporary names, a failed rename that
// cleans up, folders and devices refused, and writers on two threads that never tear the file.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/state_file.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> names_in(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().wstring());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WindowsStateFile, ReplacesWholeAndAFailedRenameLeavesNoTemporaryFile) {
    test::TempDir tmp;
    const fs::path target = tmp.path() / L"window-state.json";
    ASSERT_TRUE(replace_file(target, "a longer first content").has_value());
    ASSERT_TRUE(replace_file(target, "second").has_value());
    EXPECT_EQ(read_state_file(target).value().text, "second");
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::wstring>{L"window-state.json"});
    EXPECT_TRUE(read_state_file(tmp.path() / L"absent.json").value().missing);

    const fs::path occupied = tmp.path() / L"engine_settings.json";
    fs::create_directories(occupied / L"inside");
    const auto failed = replace_file(occupied, "x");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().starts_with("rename: ")) << failed.error();
    EXPECT_EQ(names_in(tmp.path()),
              (std::vector<std::wstring>{L"engine_settings.json", L"window-state.json"}));

    const auto folder = read_state_file(occupied);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error(), occupied.string() + ": not a regular file");
    const auto device = read_state_file(L"NUL");
    ASSERT_FALSE(device.has_value());
    EXPECT_EQ(device.error(), "NUL: not a regular file");
}

TEST(WindowsStateFile, WritersOnTwoThreadsNeverLeaveATornFile) {
    test::TempDir tmp;
    const fs::path target = tmp.path() / L"engine_settings.json";
    const std::string contents[] = {std::string(3000, 'a'), std::string(10, 'b')};
    std::atomic<int> failed_writes = 0;
    std::atomic<bool> done = false;
    std::vector<std::thread> writers;
    for (const std::string& content : contents) {
        writers.emplace_back([&, content] {
            for (int i = 0; i < 300; ++i) {
                if (auto written = replace_file(target, content); !written && ++failed_writes == 1) {
                    ADD_FAILURE() << written.error();
                }
            }
        });
    }
    int torn = 0;
    std::thread reader([&] {
        while (!done) {
            const auto read = read_state_file(target);
            if (read && !read->missing && read->text != contents[0] && read->text != contents[1]) {
                ++torn;
            }
            // A reader that never lets go of the file would keep every rename waiting: Windows replaces
            // a file only once nobody has it open. The panel's readers read once and close.
            Sleep(1);
        }
    });
    for (auto& writer : writers) {
        writer.join();
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::wstring>{L"engine_settings.json"});
}

}  // namespace
}  // namespace tarvik::platform
