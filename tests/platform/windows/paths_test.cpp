/*
 * Checks how the data and cache folders are derived from environment variables, and how the
 * process environment and the program's own path are read. The folder tests pass a made-up
 * environment from table(), so they leave the real variables alone; the environment test sets real
 * ones.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <map>

#include "platform/paths.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

// The returned lookup owns the map. A name not in it gives nullopt, which stays distinct from a
// variable set to "".
EnvLookup table(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
}

TEST(WindowsPaths, FollowAppDataAndLocalAppDataAsUtf8) {
    const auto env =
        table({{"APPDATA", "C:\\Users\\J\xC3\xBCrgen\\AppData\\Roaming"}, {"LOCALAPPDATA", "D:\\Local"}});
    EXPECT_EQ(app_data_dir(env), fs::path(L"C:\\Users\\J\u00FCrgen\\AppData\\Roaming\\app.tarvik.local"));
    EXPECT_EQ(app_cache_dir(env), fs::path(L"D:\\Local\\app.tarvik.local"));
    // A network share counts as absolute although it has no drive letter.
    const auto unc = table({{"APPDATA", "\\\\server\\home\\ann"}});
    EXPECT_EQ(app_data_dir(unc), fs::path(L"\\\\server\\home\\ann\\app.tarvik.local"));
}

TEST(WindowsPaths, WithoutAnAbsoluteVariableTheKnownFolderIsUsed) {
    // The prefix's own profile folders are what the shell reports for this user.
    const auto roaming = app_data_dir(table({}));
    ASSERT_TRUE(roaming.has_value()) << roaming.error();
    EXPECT_EQ(roaming->wstring().substr(1, 2), L":\\") << roaming->string();
    EXPECT_EQ(roaming->filename(), fs::path(L"app.tarvik.local"));
    // None of these is a full path: "C:Roaming" depends on the drive's current folder and
    // "\Roaming" on the current drive. Each must give the same folder as an unset variable.
    for (const char* not_absolute : {"", "Roaming", "C:Roaming", "\\Roaming", "\\\\\\x"}) {
        EXPECT_EQ(app_data_dir(table({{"APPDATA", not_absolute}})), roaming) << not_absolute;
    }
    const auto local = app_cache_dir(table({}));
    ASSERT_TRUE(local.has_value()) << local.error();
    EXPECT_EQ(local->wstring().substr(1, 2), L":\\");
    EXPECT_NE(*local, *roaming);
}

TEST(WindowsPaths, ProcessEnvironmentReadsWideVariables) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARVIK_TEST_VALUE", L"\u00FC \u4E2D"));
    // An empty string keeps the variable defined, whereas a null value would delete it, so the
    // lookup must tell empty from missing.
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARVIK_TEST_EMPTY", L""));
    const auto env = process_environment();
    EXPECT_EQ(env("TARVIK_TEST_VALUE"), std::optional<std::string>("\xC3\xBC \xE4\xB8\xAD"));
    EXPECT_EQ(env("TARVIK_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(env("TARVIK_TEST_MISSING"), std::nullopt);
}

TEST(WindowsPaths, CurrentExecutableIsThisTestProgram) {
    const auto self = current_executable();
    ASSERT_TRUE(self.has_value()) << self.error();
    EXPECT_EQ(self->filename(), fs::path(L"platform_windows_tests.exe"));
    EXPECT_TRUE(fs::is_regular_file(*self));
}

}  // namespace
}  // namespace tarvik::platform
