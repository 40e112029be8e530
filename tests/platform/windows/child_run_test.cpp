#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>

#include "platform/windows/child_run.hpp"
#include "platform/windows/command_line.hpp"
#include "record.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ChildRunTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const wchar_t* name :
             {L"TARVIK_STAND_IN_OUTPUT", L"TARVIK_STAND_IN_EXIT", L"TARVIK_STAND_IN_SLEEP_MS"}) {
            SetEnvironmentVariableW(name, nullptr);
        }
    }

    std::expected<ChildExit, DWORD> run(bool capture, std::chrono::milliseconds limit) const {
        return run_and_wait(stand_in, quote_argument(stand_in.wstring()), capture, limit);
    }

    test::TempDir tmp;
    fs::path stand_in = test::programs_folder() / L"tarvik_stand_in.exe";
};

// Far more than a pipe holds at once, so the child blocks unless the pipe is read while it runs.
TEST_F(ChildRunTest, LargeOutputArrivesWholeWithTheExitCode) {
    std::string output;
    for (int i = 0; output.size() < 3'000'000; ++i) {
        // Each round adds the number and five bytes that text handling could alter: mixed line
        // ends, a control byte and one that isn't UTF-8.
        output += std::to_string(i) + "\r\n\n\x01\xFF";
    }
    SetEnvironmentVariableW(L"TARVIK_STAND_IN_OUTPUT", tmp.write("out", output).c_str());
    SetEnvironmentVariableW(L"TARVIK_STAND_IN_EXIT", L"7");
    const auto captured = run(true, 30s);
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->exit_code, 7U);
    // Compared outside EXPECT_EQ, so a mismatch prints two sizes and not three million bytes.
    EXPECT_TRUE(captured->output == output) << captured->output.size() << " bytes of " << output.size();
    const auto discarded = run(false, 30s);
    ASSERT_TRUE(discarded.has_value());
    EXPECT_TRUE(discarded->output.empty());
}

TEST_F(ChildRunTest, AChildPastTheLimitIsEnded) {
    SetEnvironmentVariableW(L"TARVIK_STAND_IN_SLEEP_MS", L"60000");
    const ULONGLONG started = GetTickCount64();
    const auto run_result = run(true, 300ms);
    ASSERT_TRUE(run_result.has_value());
    EXPECT_EQ(run_result->exit_code, static_cast<DWORD>(ERROR_TIMEOUT));
    // The child would sleep 60 seconds, so returning within 30 proves the 300 ms limit cut it
    // short.
    EXPECT_LT(GetTickCount64() - started, 30'000U) << "not waited for to its end";
}

TEST_F(ChildRunTest, StatusTexts) {
    // Codes up to 0x7FFFFFFF are shown in decimal; from 0x80000000, where the top bit is set, in
    // hexadecimal.
    EXPECT_EQ(exit_status_text(0), "exit code: 0");
    EXPECT_EQ(exit_status_text(1), "exit code: 1");
    EXPECT_EQ(exit_status_text(0x7FFFFFFF), "exit code: 2147483647");
    EXPECT_EQ(exit_status_text(0xC0000135), "exit code: 0xC0000135");
    EXPECT_EQ(exit_status_text(0x80000000), "exit code: 0x80000000");
}

TEST_F(ChildRunTest, AMissingProgramIsTheSystemsCode) {
    const auto missing = run_and_wait(tmp.path() / L"missing.exe", L"missing.exe", false, 1s);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace tarvik::platform
