// The installed-program sources and the game sources against the prefix's real registry and folders.
// Registry fixtures are written through the API under names no other test uses and removed afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/apps.hpp"
#include "platform/games.hpp"
#include "platform/windows/package_list.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/wide.hpp"
#include "record.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {

// Stands in the type's own namespace, outside the unnamed one, because GoogleMock's matchers find
// it by argument-dependent lookup.
bool operator==(const InstalledProgram& a, const InstalledProgram& b) {
    return a.name == b.name && a.path == b.path && a.version == b.version;
}

// Found the same way by GoogleTest; without it a mismatch would be printed as raw bytes.
void PrintTo(const InstalledProgram& p, std::ostream* out) {
    *out << "{" << p.name << ", " << p.path << ", " << p.version << "}";
}

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;

constexpr std::wstring_view kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Plays the process environment, so a test decides what is set. The closure owns the map, and a
// name that isn't in it gives nullopt, which differs from a name set to an empty text.
EnvLookup table(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        return it != values.end() ? std::optional(it->second) : std::nullopt;
    };
}

// Sub-keys made under one parent for a test, each removed with the object.
class RegistryFixture {
  public:
    RegistryFixture() = default;
    // A copy would delete the same keys a second time.
    RegistryFixture(const RegistryFixture&) = delete;
    RegistryFixture& operator=(const RegistryFixture&) = delete;
    ~RegistryFixture() {
        for (const auto& [root, path, view] : made_) {
            // The view has to be the one the key was made with, or the call would look on the
            // other side of the registry. The result is ignored, as there is nothing to do about
            // it in a destructor.
            RegDeleteKeyExW(root, path.c_str(), view, 0);
        }
    }

    // A key with string values; a value written as REG_DWORD when its text is "dword:N".
    void add(HKEY root, std::wstring path, const std::map<std::wstring, std::wstring>& values,
             REGSAM view = 0) {
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        // Noted as soon as the key exists, before its values are written, so the destructor
        // removes it whatever follows.
        made_.push_back({root, path, view});
        for (const auto& [name, value] : values) {
            if (value.starts_with(L"dword:")) {
                // "dword:" is six characters, so "dword:12" gives 12.
                const DWORD number = std::stoul(value.substr(6));
                RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                               sizeof number);
            } else {
                // The size is in bytes and counts the terminator: "1.2.3" is 6 characters of 2
                // bytes, 12 in all.
                RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
            }
        }
        RegCloseKey(key);
    }

  private:
    struct Made {
        HKEY root;
        std::wstring path;
        REGSAM view;
    };
    std::vector<Made> made_;
};

// With process id 1234 and "x" this gives TarvikTest-1234-x; two runs at the same time don't meet.
std::wstring unique(std::wstring_view what) {
    return L"TarvikTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::wstring(what);
}

std::vector<InstalledProgram> named_like(std::vector<InstalledProgram> programs, std::string_view prefix) {
    // The registry may hold other programs, so whatever doesn't carry the test's prefix is
    // dropped. The order of the rest is kept, which ElementsAre relies on.
    std::erase_if(programs, [&](const auto& p) { return !p.name.starts_with(prefix); });
    return programs;
}

// One fixture per rule: the icon's index is cut, an empty install folder hides the icon, a missing or
// non-text name drops the entry, the 32-bit view and the user's key are read after the machine's.
TEST(WindowsApps, UninstallEntriesFromAllThreeKeys) {
    RegistryFixture registry;
    // The tag goes into both the key names and the display names: the first keeps the keys apart
    // from real ones, the second lets named_like find them again.
    const std::wstring tag = unique(L"");
    const std::string prefix = narrow(tag);
    const std::wstring base = std::wstring(kUninstall) + L"\\" + tag;
    // The part from the comma on is the icon's index: C:\Tools\editor.exe,0 gives
    // C:\Tools\editor.exe.
    registry.add(HKEY_LOCAL_MACHINE, base + L"a",
                 {{L"DisplayName", tag + L"Editor \u00FC"},
                  {L"DisplayIcon", L"C:\\Tools\\editor.exe,0"},
                  {L"DisplayVersion", L"1.2.3"}});
    // With both given, the install folder wins over the icon.
    registry.add(HKEY_LOCAL_MACHINE, base + L"b",
                 {{L"DisplayName", tag + L"Folder"},
                  {L"InstallLocation", L"C:\\Program Files\\Folder"},
                  {L"DisplayIcon", L"C:\\Other\\icon.exe"}});
    // An empty InstallLocation counts as given, so the icon isn't tried, and without a path the
    // entry is left out.
    registry.add(HKEY_LOCAL_MACHINE, base + L"c",
                 {{L"DisplayName", tag + L"EmptyLocation"},
                  {L"InstallLocation", L""},
                  {L"DisplayIcon", L"C:\\Tools\\x.exe"}});
    registry.add(HKEY_LOCAL_MACHINE, base + L"d", {{L"DisplayIcon", L"C:\\Tools\\nameless.exe"}});
    registry.add(HKEY_LOCAL_MACHINE, base + L"e",
                 {{L"DisplayName", L"dword:7"}, {L"DisplayIcon", L"C:\\Tools\\number.exe"}});
    registry.add(HKEY_LOCAL_MACHINE, base + L"f", {{L"DisplayName", tag + L"NoPlace"}});
    // Cutting the index from ",3" leaves no path, so this one is left out, like the one before it,
    // which has neither folder nor icon.
    registry.add(HKEY_LOCAL_MACHINE, base + L"g",
                 {{L"DisplayName", tag + L"IconOnlyIndex"}, {L"DisplayIcon", L",3"}});
    // Written through the 32-bit view, as a 32-bit installer does; read back under WOW6432Node.
    registry.add(HKEY_LOCAL_MACHINE, base + L"h",
                 {{L"DisplayName", tag + L"Old32"},
                  {L"DisplayIcon", L"\"C:\\Program Files (x86)\\Old\\old.exe\",1"},
                  {L"DisplayVersion", L"dword:5"}},
                 KEY_WOW64_32KEY);
    registry.add(
        HKEY_CURRENT_USER, base + L"i",
        {{L"DisplayName", tag + L"Mine"}, {L"InstallLocation", L"C:\\Users\\me\\AppData\\Local\\Mine"}});

    // ElementsAre checks the order too: the machine's key, its 32-bit view, then the user's. Old32
    // keeps the quotes round its path, as only the index is cut, and its numeric version reads as
    // empty.
    EXPECT_THAT(
        named_like(registered_programs(table({})), prefix),
        ElementsAre(InstalledProgram{prefix + "Editor \xC3\xBC", "C:\\Tools\\editor.exe", "1.2.3"},
                    InstalledProgram{prefix + "Folder", "C:\\Program Files\\Folder", ""},
                    InstalledProgram{prefix + "Old32", "\"C:\\Program Files (x86)\\Old\\old.exe\"", ""},
                    InstalledProgram{prefix + "Mine", "C:\\Users\\me\\AppData\\Local\\Mine", ""}));
}

TEST(WindowsApps, ProgramFoldersAndProgramFiles) {
    test::TempDir tmp;
    // LOCALAPPDATA unset and LOCALAPPDATA empty must give the same two folders; an empty one
    // mustn't turn into a relative Programs.
    for (const auto& env : {table({}), table({{"LOCALAPPDATA", ""}})}) {
        EXPECT_THAT(program_folders(env),
                    ElementsAre(fs::path(L"C:\\Program Files"), fs::path(L"C:\\Program Files (x86)")));
    }
    EXPECT_THAT(program_folders(table({{"LOCALAPPDATA", narrow(tmp.path().wstring())}})),
                ElementsAre(fs::path(L"C:\\Program Files"), fs::path(L"C:\\Program Files (x86)"),
                            tmp.path() / L"Programs"));
    // A folder with a program's name, to show that the extension alone isn't enough.
    fs::create_directories(tmp.path() / L"dir.exe");
    // Case of the extension doesn't matter, but the path has to be an existing file: a batch file,
    // a folder and a missing file are refused.
    const std::pair<fs::path, bool> cases[] = {
        {tmp.write("tool.exe", "MZ"), true}, {tmp.write("TOOL2.EXE", "MZ"), true},
        {tmp.write("run.Exe", "MZ"), true},  {tmp.write("script.bat", "@echo"), false},
        {tmp.path() / L"dir.exe", false},    {tmp.path() / L"missing.exe", false},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(is_program_file(path), expected) << narrow(path.wstring());
    }
}

// Shortcuts at any depth and in any case of extension; other files and folders named like shortcuts are
// not shortcuts.
TEST(WindowsApps, StartMenuShortcutsOfTheUser) {
    test::TempDir tmp;
    const fs::path menu = tmp.path() / L"Microsoft\\Windows\\Start Menu\\Programs";
    fs::create_directories(menu / L"Vendor\\Deep\\Deeper");
    fs::create_directories(menu / L"Folder.lnk");
    for (const wchar_t* name : {L"Vendor\\Deep\\Deeper\\Editor.lnk", L"EDITOR2.LNK", L"Vendor\\readme.txt",
                                L"\u0422\u0435\u0441\u0442.lnk"}) {
        // The files hold a single newline, no real shortcut data: entries take their name from the
        // file name and their path from the .lnk itself.
        std::ofstream(menu / name).put('\n');
    }
    auto entries = menu_entries(table({{"APPDATA", narrow(tmp.path().wstring())}}));
    // The machine's menu is listed as well and its contents aren't known here, so what lies
    // outside the temporary folder is dropped.
    std::erase_if(entries, [&](const auto& e) { return !widen(e.path).starts_with(tmp.path().wstring()); });
    const auto entry = [&](const char* name, const wchar_t* file) {
        return InstalledProgram{name, narrow((menu / file).wstring()), ""};
    };
    EXPECT_THAT(entries,
                UnorderedElementsAreArray(
                    {entry("Editor", L"Vendor\\Deep\\Deeper\\Editor.lnk"), entry("EDITOR2", L"EDITOR2.LNK"),
                     entry("\xD0\xA2\xD0\xB5\xD1\x81\xD1\x82", L"\u0422\u0435\u0441\u0442.lnk")}));
    // Without APPDATA only the machine's menu is read.
    for (const auto& e : menu_entries(table({}))) {
        EXPECT_FALSE(widen(e.path).starts_with(tmp.path().wstring()));
    }
}

TEST(WindowsApps, PackageListLines) {
    // Line by line: the header, a plain entry, a comma inside quotes, an empty source, an empty
    // name, a single field, and an unquoted line with a third field. The last line ends without a
    // line break.
    const std::string csv =
        "\"Name\",\"Source\"\r\n"
        "\"7-Zip\",\"C:\\Program Files\\7-Zip\"\r\n"
        "\"Tools, Inc. Suite\",\"msi\"\r\n"
        "\"NoSource\",\"\"\r\n"
        "\"\",\"nameless\"\r\n"
        "lonely\r\n"
        "plain,unquoted,extra\n"
        "\"\xD0\x9F\",\"nuget\"";
    // Lines without a name or a source are dropped, and of plain,unquoted,extra the third field is
    // ignored.
    EXPECT_THAT(
        parse_package_list(csv),
        ElementsAre(InstalledProgram{"7-Zip", "C:\\Program Files\\7-Zip", ""},
                    InstalledProgram{"Tools, Inc. Suite", "msi", ""},
                    InstalledProgram{"plain", "unquoted", ""}, InstalledProgram{"\xD0\x9F", "nuget", ""}));
    EXPECT_THAT(parse_package_list("\"Name\",\"Source\"\r\n"), IsEmpty());
}

// Wine has no pwsh, so a stand-in on PATH plays it: it records its arguments and prints the list.
class PackageListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(tmp.path() / L"bin");
        fs::copy_file(test::programs_folder() / L"tarvik_stand_in.exe", tmp.path() / L"bin\\pwsh.exe");
        const wchar_t* path = _wgetenv(L"PATH");
        old_path = path != nullptr ? path : L"";
        // The folder goes in front, so its pwsh.exe is found first, and the old PATH stays behind
        // it.
        SetEnvironmentVariableW(L"PATH", ((tmp.path() / L"bin").wstring() + L";" + old_path).c_str());
        SetEnvironmentVariableW(L"TARVIK_STAND_IN_RECORD", record.c_str());
        SetEnvironmentVariableW(L"TARVIK_STAND_IN_OUTPUT", output.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"PATH", old_path.c_str());
        // TARVIK_STAND_IN_EXIT is set by a test and not by SetUp, yet has to be cleared here for
        // the next one.
        for (const wchar_t* name :
             {L"TARVIK_STAND_IN_RECORD", L"TARVIK_STAND_IN_OUTPUT", L"TARVIK_STAND_IN_EXIT"}) {
            SetEnvironmentVariableW(name, nullptr);
        }
    }

    test::TempDir tmp;
    fs::path record = tmp.path() / L"record";
    fs::path output = tmp.write("out.csv", "\"Name\",\"Source\"\r\n\"Caf\xE9 \xC3\xBC\",\"Programs\"\r\n");
    std::wstring old_path;
};

TEST_F(PackageListTest, PwshIsAskedForTheListAndBadBytesAreReplaced) {
    // The byte E9 before a space isn't valid UTF-8 and becomes U+FFFD, written EF BF BD, while the
    // valid pair C3 BC stays.
    EXPECT_THAT(packaged_programs(table({})),
                ElementsAre(InstalledProgram{"Caf\xEF\xBF\xBD \xC3\xBC", "Programs", ""}));
    const auto received = test::wait_for_record(record);
    ASSERT_GE(received.size(), 2U);
    EXPECT_THAT(
        std::vector<std::string>(received.begin() + 2, received.end()),
        ElementsAre("-NoProfile", "-NonInteractive", "-Command",
                    "Get-Package | Select-Object -Property Name,Source | ConvertTo-Csv -NoTypeInformation"));
}

TEST_F(PackageListTest, AFailingOrMissingPwshGivesNothing) {
    SetEnvironmentVariableW(L"TARVIK_STAND_IN_EXIT", L"1");
    // The output is still set, but exit code 1 makes the list count for nothing.
    EXPECT_THAT(packaged_programs(table({})), IsEmpty());
    // Without the test's folder on PATH there is no pwsh to start.
    SetEnvironmentVariableW(L"PATH", old_path.c_str());
    EXPECT_THAT(packaged_programs(table({})), IsEmpty());
}

TEST(WindowsGames, SteamRootsAndGogRegistryEntries) {
    EXPECT_THAT(steam_root_candidates(table({})), ElementsAre(fs::path(L"C:\\Program Files (x86)\\Steam"),
                                                              fs::path(L"C:\\Program Files\\Steam")));

    RegistryFixture registry;
    const std::wstring tag = unique(L"");
    const std::wstring games = L"SOFTWARE\\GOG.com\\Games\\" + tag;
    registry.add(HKEY_LOCAL_MACHINE, games + L"1",
                 {{L"name", tag + L"Witcher \u00E9"},
                  {L"gameId", L"1207664643"},
                  {L"path", L"D:\\GOG Games\\Witcher"}});
    // Neither a missing nor a numeric id drops the game; both are listed with an empty id.
    registry.add(HKEY_LOCAL_MACHINE, games + L"2",
                 {{L"name", tag + L"NoId"}, {L"path", L"D:\\GOG Games\\X"}});
    registry.add(HKEY_LOCAL_MACHINE, games + L"3", {{L"name", tag + L"Numbers"}, {L"gameId", L"dword:12"}});
    // GOG's own 32-bit programs write through the 32-bit view; a game in both views counts once.
    registry.add(HKEY_LOCAL_MACHINE, games + L"4", {{L"name", tag + L"Galaxy32"}, {L"gameId", L"42"}},
                 KEY_WOW64_32KEY);
    // The same sub-key name as the first game, in the other view and with another id. The first
    // view wins: found[0] keeps id 1207664643, and "Twice" doesn't appear.
    registry.add(HKEY_LOCAL_MACHINE, games + L"1", {{L"name", tag + L"Twice"}, {L"gameId", L"7"}},
                 KEY_WOW64_32KEY);
    std::vector<GogInstall> found = gog_installs(table({}));
    std::erase_if(found, [&](const auto& g) { return !g.name.starts_with(narrow(tag)); });
    // Three from the 64-bit view and Galaxy32 from the 32-bit one, in that order.
    ASSERT_EQ(found.size(), 4U);
    EXPECT_EQ(found[3].name, narrow(tag) + "Galaxy32");
    EXPECT_EQ(found[3].game_id, "42");
    EXPECT_EQ(found[0].name, narrow(tag) + "Witcher \xC3\xA9");
    EXPECT_EQ(found[0].game_id, "1207664643");
    EXPECT_EQ(found[0].path, "D:\\GOG Games\\Witcher");
    EXPECT_EQ(found[1].game_id, "") << "a missing id reads as empty";
    EXPECT_EQ(found[2].game_id, "") << "an id that is not text reads as empty";
    EXPECT_EQ(found[2].path, "");
}

}  // namespace
}  // namespace tarvik::platform
