// Opening addresses and shortcuts through cmd's start, and starting programs directly. The https handler
// of the test prefix is pointed at the recorder program, so an address reaches it instead of a browser
// (PATH also shadows xdg-open, in case Wine's own browser bridge were reached after all).
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <filesystem>

#include "platform/launcher.hpp"
#include "platform/opener.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/shell_start.hpp"
#include "platform/windows/wide.hpp"
#include "record.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using test::programs_folder;
using test::wait_for_record;

constexpr std::wstring_view kHttpsOpen = L"https\\shell\\open\\command";

// Points the scheme's open command at the recorder for the life of the object.
class HttpsHandler {
  public:
    explicit HttpsHandler(const fs::path& record) {
        auto key = RegistryKey::create(HKEY_CLASSES_ROOT, kHttpsOpen, KEY_READ | KEY_SET_VALUE);
        EXPECT_TRUE(key.has_value());
        if (key) {
            previous_ = key->read_string(L"").value_or(std::nullopt);
            const std::wstring command = L"\"" + (programs_folder() / L"tarvik_arg_recorder.exe").wstring() +
                                         L"\" \"" + record.wstring() + L"\" \"%1\"";
            EXPECT_TRUE(key->write_string(L"", command).has_value());
        }
    }
    ~HttpsHandler() {
        if (auto key = RegistryKey::open(HKEY_CLASSES_ROOT, kHttpsOpen, KEY_SET_VALUE); key && previous_) {
            (void)key->write_string(L"", *previous_);
        }
    }

  private:
    std::optional<std::wstring> previous_;
};

TEST(WindowsShellStart, TheTargetIsOneArgumentLiteralForCmd) {
    EXPECT_EQ(start_command_line(L"C:\\windows\\system32\\cmd.exe", "https://a.test/?x=1&y=%PATH%"),
              L"C:\\windows\\system32\\cmd.exe /C start \"\" https://a.test/?x=1^&y=^%PATH^%");
    EXPECT_EQ(start_command_line(L"C:\\cmd.exe", "C:\\Menu\\A & B\\x.lnk"),
              L"C:\\cmd.exe /C start \"\" ^\"C:\\Menu\\A ^& B\\x.lnk^\"");
}

// One test for every address, since the handler is one registry value of the whole prefix. Wine's cmd
// expands %NAME% of a variable that exists even when carets break it up (it removes the carets first,
// unlike Windows), so percent signs are tried with what addresses hold: escapes and lone ones.
TEST(WindowsOpener, AnAddressReachesItsHandlerWhole) {
    test::TempDir tmp;
    const std::pair<const char*, const char*> cases[] = {
        {"https://example.test/search?q=a&b=c|d^e<f>g&&h||i", nullptr},
        {"https://example.test/%D0%BF%20x%/%%/100%", nullptr},
        {"https://example.test/\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82?x=^^&&", nullptr},
        // The scheme's command line has "%1" in quotes, so the address's own quotes end up as quoting
        // there (on Windows too); what matters is that nothing is split off or run.
        {"https://example.test/a b?c=\"d&e\"", "https://example.test/a b?c=d&e"},
    };
    int n = 0;
    for (const auto& [address, arrives] : cases) {
        const fs::path record = tmp.path() / std::to_wstring(++n);
        HttpsHandler handler(record);
        const auto opened = open_with_default_handler(address);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        EXPECT_EQ(wait_for_record(record), std::vector<std::string>{arrives != nullptr ? arrives : address});
    }
}

// Launching reports start's failure; opening an address for the user does not look at it.
TEST(WindowsOpener, AnAddressWithoutAHandlerIsStartsReport) {
    const auto opened = open_address("tarvik-unregistered-scheme://x");
    ASSERT_FALSE(opened.has_value());
    EXPECT_TRUE(opened.error().starts_with("start вернул exit code: ")) << opened.error();
    EXPECT_TRUE(open_url_address("tarvik-unregistered-scheme://x").has_value());
}

TEST(WindowsLauncher, OnlyLnkFilesAreShortcuts) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"C:\\Menu\\Editor.lnk", true}, {L"EDITOR.LNK", true},     {L"a.Lnk", true},
        {L"a.lnk.exe", false},           {L"C:\\Menu\\lnk", false}, {L"a.desktop", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(is_shortcut_file(path), expected) << narrow(path);
    }
}

// A shortcut made through the shell's own interface, with & in its name, starts the recorder with the
// shortcut's arguments.
TEST(WindowsLauncher, AShortcutStartsItsTarget) {
    test::TempDir tmp;
    const fs::path record = tmp.path() / L"record";
    const fs::path shortcut = tmp.path() / L"Tools & More" / L"Recorder & Co \u00FC.lnk";
    fs::create_directories(shortcut.parent_path());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    {
        IShellLinkW* link = nullptr;
        ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IShellLinkW, reinterpret_cast<void**>(&link))));
        link->SetPath((programs_folder() / L"tarvik_arg_recorder.exe").c_str());
        link->SetArguments((L"\"" + record.wstring() + L"\" from-shortcut").c_str());
        IPersistFile* file = nullptr;
        ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
        ASSERT_TRUE(SUCCEEDED(file->Save(shortcut.c_str(), TRUE)));
        file->Release();
        link->Release();
    }
    CoUninitialize();
    ASSERT_TRUE(is_shortcut_file(shortcut));
    const auto opened = open_shortcut(shortcut);
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(wait_for_record(record), std::vector<std::string>{"from-shortcut"});
}

// The program gets our environment, working folder and standard output, and the id answered is its own.
TEST(WindowsLauncher, AProgramStartsDirectlyWithItsProcessId) {
    test::TempDir tmp;
    const fs::path record = tmp.path() / L"record";
    const fs::path work = tmp.path() / L"work \u4E2D";
    fs::create_directories(work);
    const fs::path printed = tmp.path() / L"stdout";
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARVIK_STAND_IN_RECORD", record.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TARVIK_STAND_IN_OUTPUT", tmp.write("greeting", "hello").c_str()));
    // Our standard output goes to a file for the moment; the handle itself is not inheritable.
    const HANDLE file = CreateFileW(printed.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE own_output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    const auto pid = start_program(programs_folder() / L"tarvik_stand_in.exe");
    fs::current_path(previous);
    SetStdHandle(STD_OUTPUT_HANDLE, own_output);
    CloseHandle(file);
    SetEnvironmentVariableW(L"TARVIK_STAND_IN_RECORD", nullptr);
    SetEnvironmentVariableW(L"TARVIK_STAND_IN_OUTPUT", nullptr);
    ASSERT_TRUE(pid.has_value()) << pid.error();

    const HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, *pid);
    ASSERT_NE(child, nullptr) << "the id is a running process's";
    EXPECT_EQ(WaitForSingleObject(child, 10'000), WAIT_OBJECT_0);
    CloseHandle(child);
    const auto received = wait_for_record(record);
    ASSERT_EQ(received.size(), 2U) << "no arguments";
    EXPECT_EQ(received[0], std::to_string(*pid));
    EXPECT_EQ(fs::path(widen(received[1])), work);
    EXPECT_EQ(test::read_file(printed), "hello");
}

TEST(WindowsLauncher, WhatCannotBeStartedIsTheSystemsText) {
    test::TempDir tmp;
    const auto missing = start_program(tmp.path() / L"missing.exe");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), system_error_text(ERROR_FILE_NOT_FOUND));
    const auto text = start_program(tmp.write("notes.exe", "not a program"));
    ASSERT_FALSE(text.has_value());
    EXPECT_FALSE(text.error().empty());
}

}  // namespace
}  // namespace tarvik::platform
