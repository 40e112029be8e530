/*
 * Starts real programs through spawn_detached. One test puts a small shell script on PATH and
 * waits for the file it leaves behind, as a detached child gives no exit status to wait on; the
 * other asks for a program that does not exist.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "platform/process.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A program on PATH that leaves a mark with its arguments and ends.
fs::path write_marker_program(const test::TempDir& tmp, const std::string& name) {
    // The script writes marker.tmp and then renames it, so whoever sees marker also sees its full
    // content.
    const fs::path program =
        tmp.write("bin/" + name,
                  "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/../marker.tmp\"\n"
                  "mv \"$(dirname \"$0\")/../marker.tmp\" \"$(dirname \"$0\")/../marker\"\n");
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

bool wait_for(const fs::path& path) {
    // Polls up to 500 times at 10 ms, about five seconds, and returns as soon as the file appears.
    for (int i = 0; i < 500 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return fs::exists(path);
}

TEST(SpawnDetached, FindsABareNameOnThePathAndPassesArguments) {
    test::TempDir tmp;
    const std::string name = "tarvik-marker-" + std::to_string(::getpid());
    write_marker_program(tmp, name);
    const char* old_path = std::getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string saved = old_path != nullptr ? old_path : "";
    ::setenv("PATH", ((tmp.path() / "bin").string() + ":" + saved).c_str(), 1);
    const std::string args[] = {"serve"};
    // PATH is put back before the result is checked, because a failing ASSERT leaves the test at
    // once.
    const auto spawned = spawn_detached(name, args);
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    ASSERT_TRUE(wait_for(tmp.path() / "marker"));
    EXPECT_EQ(test::read_file(tmp.path() / "marker"), "serve\n");
}

TEST(SpawnDetached, MissingProgramIsTheSystemsText) {
    // The failure must come back from the call itself, with the system's text for ENOENT.
    const auto spawned = spawn_detached("tarvik-no-such-program-" + std::to_string(::getpid()), {});
    ASSERT_FALSE(spawned.has_value());
    EXPECT_EQ(spawned.error(), "No such file or directory");
}

}  // namespace
}  // namespace tarvik::platform
