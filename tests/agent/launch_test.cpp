/*
 * Starts real programs, desktop entries and address handlers through launch_app and open_url
 * inside a throwaway desktop, then checks both the answer and the trace the started program leaves
 * on disk. Before the first test, main builds that desktop in a temporary folder: recorder
 * scripts, the entries that name them as default handlers, and the XDG variables that point there.
 * A started program runs on after the call has returned, so the tests poll its file under records
 * with wait_for instead of reading it at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "agent/launch.hpp"
#include "fixtures.hpp"

namespace tarvik::agent {
namespace {

namespace fs = std::filesystem;

// One private desktop for the whole program: GIO reads the XDG folders once per process.
test::TempDir* g_desktop = nullptr;

fs::path record_file(std::string_view name) {
    // Dereferences g_desktop, so main has to set it before any test or register_handler asks for a
    // path.
    return g_desktop->path() / "records" / name;
}

// Waits for a started program to leave its mark.
std::string wait_for(const fs::path& file) {
    // 200 rounds of 25 ms give a program about five seconds to report.
    for (int i = 0; i < 200; ++i) {
        // The shell creates the redirected file before printf fills it, so existence alone could
        // yield an empty read; the pause after it lets a write still under way finish.
        if (fs::exists(file) && fs::file_size(file) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return test::read_file(file);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // A visible text instead of an empty one makes a timeout plain in the failed comparison.
    return "<nothing recorded>";
}

TEST(LaunchApp, StartsAProgramDirectlyAndAnswersItsPid) {
    // In the script $$ is the shell's own process id, so a match proves that the answered pid
    // belongs to the program itself and not to some helper in between.
    const auto program =
        test::write_executable(*g_desktop, "bin/self-report",
                               "#!/bin/sh\nprintf '%s' \"$$\" > \"" + record_file("pid").string() + "\"\n");
    // The blanks and the tab around the path must be trimmed before the file is looked up.
    const auto result = launch_app("  " + program.string() + "\t");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->kind, "exe");
    ASSERT_TRUE(result->pid);
    EXPECT_EQ(wait_for(record_file("pid")), std::to_string(*result->pid));
    EXPECT_EQ(core::dump_compact(to_json(*result)),
              R"({"pid":)" + std::to_string(*result->pid) + R"(,"kind":"exe"})");
}

TEST(LaunchApp, StartsADesktopEntryThroughItsExecLine) {
    const auto marker = record_file("entry");
    // The upper-case suffix checks that a desktop entry is recognised whatever the case of its
    // extension.
    const auto entry =
        g_desktop->write("entries/Marker.DESKTOP",
                         "[Desktop Entry]\nType=Application\nName=Marker\nExec=sh -c 'echo started > " +
                             marker.string() + "'\n");
    const auto result = launch_app(entry.string());
    ASSERT_TRUE(result) << result.error();
    // Unlike a directly started program, an entry answers a null pid, so the marker file is the
    // proof that it ran.
    EXPECT_EQ(core::dump_compact(to_json(*result)), R"({"pid":null,"kind":"lnk"})");
    EXPECT_EQ(wait_for(marker), "started\n");
}

TEST(LaunchApp, HandsAnAddressWholeToTheDefaultHandler) {
    // A shell on the way would split this at & and run $(id), and a decoder would turn %20 into a
    // space; the recorded argument must equal the address character for character.
    const std::string address = "tarvik-test://run/42?first=1&second=two%20words&third=$(id)";
    const auto result = launch_app(address);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(core::dump_compact(to_json(*result)), R"({"pid":null,"kind":"shell-url"})");
    EXPECT_EQ(wait_for(record_file("address")), address + "\n");

    // No entry in the private desktop claims this scheme, so the start itself has to fail.
    const auto unknown = launch_app("no-handler-scheme://x");
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().starts_with("start: ")) << unknown.error();
}

TEST(LaunchApp, RefusesWhatItCannotStart) {
    const auto folder = g_desktop->path() / "a folder";
    fs::create_directories(folder);
    const auto plain = g_desktop->write("plain.txt", "no execute bit");
    EXPECT_EQ(launch_app(" \t").error(), "Пустой путь");
    EXPECT_EQ(launch_app("  /no/such/program ").error(), "Файл не найден: /no/such/program");
    // The folder and the plain file both exist, so they get past the not-found check and are
    // refused by the system at spawn.
    EXPECT_EQ(launch_app(folder.string()).error(), "spawn: Permission denied");
    EXPECT_EQ(launch_app(plain.string()).error(), "spawn: Permission denied");
}

TEST(OpenUrl, OpensAddressesAndMailAndRefusesTheRest) {
    // A mail address has no // after its scheme and must still pass, with the outer blanks gone
    // and the & kept.
    ASSERT_TRUE(open_url(" mailto:ann@example.org?subject=a&body=b "));
    EXPECT_EQ(wait_for(record_file("mail")), "mailto:ann@example.org?subject=a&body=b\n");
    EXPECT_EQ(open_url("  ").error(), "Пустой URL");
    EXPECT_EQ(open_url("example.org").error(), "Не похоже на URL: example.org");
    EXPECT_EQ(open_url("ann@example.org").error(), "Не похоже на URL: ann@example.org");
    // This one has the shape of an address, so it passes the check that stops the two above and
    // fails when started.
    EXPECT_TRUE(open_url("no-handler-scheme://x").error().starts_with("start: "));
}

// A handler that writes the one argument it was given.
void register_handler(const test::TempDir& desktop, std::string_view id, std::string_view scheme,
                      std::string_view record) {
    const auto script = test::write_executable(
        desktop, "bin/" + std::string(id),
        "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" + record_file(record).string() + "\"\n");
    // The file name has to match the one listed in mimeapps.list, and %u is where the launcher
    // puts the address.
    desktop.write("data/applications/" + std::string(id) + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + std::string(id) + "\nExec=" + script.string() +
                      " %u\nMimeType=x-scheme-handler/" + std::string(scheme) + ";\nNoDisplay=true\n");
}

}  // namespace
}  // namespace tarvik::agent

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tarvik::test::TempDir desktop;
    // Must come before register_handler, which builds its record path from g_desktop.
    tarvik::agent::g_desktop = &desktop;
    std::filesystem::create_directories(desktop.path() / "records");
    tarvik::agent::register_handler(desktop, "tarvik-recorder", "tarvik-test", "address");
    tarvik::agent::register_handler(desktop, "tarvik-mailer", "mailto", "mail");
    desktop.write("config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/tarvik-test=tarvik-recorder.desktop\n"
                  "x-scheme-handler/mailto=tarvik-mailer.desktop\n");
    // An empty folder stands for the system-wide data and config directories, so handlers
    // installed on the machine cannot answer.
    std::filesystem::create_directories(desktop.path() / "sys");
    setenv("HOME", desktop.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (desktop.path() / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (desktop.path() / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", (desktop.path() / "sys").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (desktop.path() / "sys").c_str(), 1);
    // A desktop name here would let desktop-specific mimeapps files take part in choosing the
    // handler.
    unsetenv("XDG_CURRENT_DESKTOP");
    return RUN_ALL_TESTS();
}
