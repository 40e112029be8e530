// Without a WebView2 runtime (always so under Wine) the panel must say so and stop, never crash or
// hang: the loader beside the program finds no runtime, a missing loader is named, and the program
// ends with a non-zero code after telling the user.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.hpp"
#include "platform/windows/webview2_desktop.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kRuntimeMissing =
    "WebView2 runtime not found: install it from https://developer.microsoft.com/microsoft-edge/webview2/";

fs::path program_folder() {
    return current_executable().value().parent_path();
}

TEST(WebView2Runtime, WithoutTheLoaderBesideTheProgramTheDllIsNamed) {
    test::TempDir empty;
    auto runtime = load_webview2_runtime(empty.path());
    ASSERT_FALSE(runtime.has_value());
    EXPECT_THAT(runtime.error(), HasSubstr("WebView2Loader.dll cannot be loaded"));
    EXPECT_THAT(runtime.error(), HasSubstr("reinstalling Tarvik"));
}

TEST(WebView2Runtime, TheLoaderFindsNoRuntimeAndTheDesktopSaysWhereToGetIt) {
    ASSERT_TRUE(fs::exists(program_folder() / "WebView2Loader.dll"));
    auto runtime = load_webview2_runtime(program_folder());
    ASSERT_FALSE(runtime.has_value());
    EXPECT_THAT(runtime.error(), StartsWith(kRuntimeMissing));

    DesktopConfig config;
    config.title = "Tarvik";
    config.width = 380;
    config.height = 1080;
    bool opened = false;
    auto desktop = create_webview2_desktop(
        config, [](std::string_view) { return std::optional<Asset>(); },
        [&](std::string_view) { opened = true; }, program_folder());
    ASSERT_FALSE(desktop.has_value());
    EXPECT_THAT(desktop.error(), StartsWith(kRuntimeMissing));
    EXPECT_FALSE(opened);
}

// The panel program as the user would meet it, with the message box switched off: it ends non-zero and
// its standard error carries the sentence.
TEST(WebView2Runtime, TheProgramEndsNonZeroAfterReportingTheMissingRuntime) {
    test::TempDir dir;
    const fs::path log = dir.path() / "stderr.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE err = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARVIK_NO_MESSAGE_BOX", L"1"));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = err;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + (program_folder() / L"tarvik_desktop.exe").wstring() + L"\"";
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(err);
    SetEnvironmentVariableW(L"TARVIK_NO_MESSAGE_BOX", nullptr);
    ASSERT_TRUE(started);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_NE(code, 0U);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_THAT(text.str(), HasSubstr(std::string("[tarvik] start-up failed: ") + kRuntimeMissing));
}

}  // namespace
}  // namespace tarvik::platform
