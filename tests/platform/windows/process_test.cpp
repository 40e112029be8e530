/*
 * Starts a recorder program through spawn_detached() and compares the arguments it wrote to a file
 * with those sent. The tests cover quoting on the command line, lookup of a bare name through
 * PATH, and the error for a program that does not exist. The child is detached, so its result is
 * picked up with wait_for_record() on the record file.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/windows/wide.hpp"
#include "record.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using test::wait_for_record;

// The recorder is built beside the test program, so a bare name finds it in our own folder.
TEST(WindowsSpawnDetached, ArgumentsArriveWholeThroughTheCommandLine) {
    test::TempDir tmp;
    const fs::path record = tmp.path() / L"record \u00FC";
    // The first argument tells the recorder where to write and is left out of the comparison
    // below. Windows hands a program one command line string, so blanks, quotes and backslashes
    // need escaping: `trailing space\` has to travel as `"trailing space\\"`, or its backslash
    // would escape the closing quote.
    const std::vector<std::string> args = {
        narrow(record.wstring()),
        "serve",
        "",
        "two words",
        "tab\there",
        "quote\"inside",
        "\"quoted\"",
        "trailing\\",
        "trailing space\\",
        "back\\\\\"slash",
        "C:\\Program Files\\x\\",
        "a&b|c^d%PATH%<e>",
        "\xC3\xBC\xE4\xB8\xAD",
    };
    const auto spawned = spawn_detached("tarvik_arg_recorder", args);
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    const auto received = wait_for_record(record);
    EXPECT_EQ(received, std::vector<std::string>(args.begin() + 1, args.end()));
}

// The folder's name has a semicolon, so PATH carries it in quotes.
TEST(WindowsSpawnDetached, ABareNameIsLookedUpOnThePathAsAnExe) {
    test::TempDir tmp;
    const auto self = current_executable();
    ASSERT_TRUE(self.has_value());
    // The process id makes the name unique, so the copy in the temporary folder is the one PATH
    // has to lead to.
    const std::string name = "tarvik-path-probe-" + std::to_string(GetCurrentProcessId());
    fs::create_directories(tmp.path() / L"bin; dir");
    fs::copy_file(self->parent_path() / L"tarvik_arg_recorder.exe",
                  tmp.path() / L"bin; dir" / widen(name + ".exe"));
    const wchar_t* old_path = _wgetenv(L"PATH");
    const std::wstring path =
        L"\"" + (tmp.path() / L"bin; dir").wstring() + L"\";" + (old_path != nullptr ? old_path : L"");
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", path.c_str()));
    const fs::path record = tmp.path() / L"record";
    const std::string args[] = {narrow(record.wstring()), "serve"};
    const auto spawned = spawn_detached(name, args);
    ASSERT_TRUE(spawned.has_value()) << spawned.error();
    EXPECT_EQ(wait_for_record(record), std::vector<std::string>{"serve"});
}

TEST(WindowsSpawnDetached, AMissingProgramIsTheSystemsText) {
    const auto spawned =
        spawn_detached("tarvik-no-such-program-" + std::to_string(GetCurrentProcessId()), {});
    ASSERT_FALSE(spawned.has_value());
    // The expected text comes from the same system error code, so the check does not depend on the
    // system's language.
    EXPECT_EQ(spawned.error(), system_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(spawned.error().empty());
}

}  // namespace
}  // namespace tarvik::platform
