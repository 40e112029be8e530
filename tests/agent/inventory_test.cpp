/*
 * Checks how scan_inventory gathers programs from folders, menu entries, flatpak and snap into one
 * sorted list, and how refresh_inventory keeps such a list in apps.json. The scan tests describe a
 * computer in a temporary folder through Machine and put scripts in place of the package managers,
 * so the expected lists can be exact. The cache tests replace both clock and scanner with lambdas,
 * which lets them move time by single milliseconds and count the scans.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/inventory.hpp"
#include "fixtures.hpp"

namespace tarvik::agent {
namespace {

using test::TempDir;

// Supplies the lines an application entry needs, so each test states only what makes its entry
// special. An entry of another type has to be written out in full.
std::string desktop_entry(std::string_view body) {
    return "[Desktop Entry]\nType=Application\nExec=true\n" + std::string(body);
}

// All search locations lie below dir, which is declared first because the other members are built
// from its path.
struct Machine {
    TempDir dir;
    std::filesystem::path home = dir.path() / "home";
    platform::EnvLookup env = test::env_table({{"HOME", home.string()},
                                               {"XDG_DATA_HOME", (dir.path() / "data").string()},
                                               {"XDG_DATA_DIRS", (dir.path() / "sys").string()}});
    std::vector<std::filesystem::path> folders{dir.path() / "opt", home / "Applications"};
};

// Keeps the order of the scan, so comparing the filtered list still checks the sorting.
std::vector<AppInfo> of_source(const std::vector<AppInfo>& apps, std::string_view source) {
    std::vector<AppInfo> out;
    for (const auto& app : apps) {
        if (app.source == source) {
            out.push_back(app);
        }
    }
    return out;
}

// Stand-ins for both package managers, so whatever the machine has installed stays out of the test.
class Inventory : public ::testing::Test {
  protected:
    Inventory() : path_(bin_.path()) {
        // Any other arguments end with status 3 and no output, so a changed command line shows up
        // as missing applications. The columns are separated by tabs.
        test::write_executable(
            bin_, "flatpak",
            "#!/bin/sh\n"
            "[ \"$*\" = 'list --app --columns=name,application,version,origin' ] || exit 3\n"
            "printf 'GIMP\\torg.gimp.GIMP\\t2.10.38\\tflathub\\n'\n"
            "printf 'gimp\\tORG.GIMP.gimp\\t2.10.38\\tflathub\\n'\n"  // same, by case
            "printf 'Telegram Desktop\\torg.telegram.desktop\\t5.2.3\\tflathub\\n'\n");
        // Of these lines only vlc is expected as an application; the heading, the base and snapd
        // itself must be dropped.
        test::write_executable(bin_, "snap",
                               "#!/bin/sh\n"
                               "echo 'Name      Version   Rev    Tracking       Publisher   Notes'\n"
                               "echo 'core22    20240408  1380   latest/stable  canonical✓  base'\n"
                               "echo 'snapd     2.63      21759  latest/stable  canonical✓  snapd'\n"
                               "echo 'vlc       3.0.20    3777   latest/stable  videolan✓   -'\n");
    }
    // Must be declared before path_: the folder then exists when PATH is changed, and PATH is
    // restored before the folder goes.
    TempDir bin_;
    test::PathPrefix path_;
};

TEST_F(Inventory, ProgramFoldersFindTheFirstProgramFileTwoLevelsDown) {
    Machine m;
    const auto tool = test::write_executable(m.dir, "opt/Tool/Tool", "#!/bin/sh\n");
    m.dir.write("opt/Tool/README", "not a program");
    // The entry is named after the folder directly below opt, "Editor", while its path leads to
    // the program file in bin.
    const auto editor = test::write_executable(m.dir, "opt/Editor/bin/editor", "#!/bin/sh\n");
    m.dir.write("opt/Editor/LICENSE", "text without execute bit");
    test::write_executable(m.dir, "opt/Deep/a/b/deep", "#!/bin/sh\n");  // three levels: not found
    // The file is executable and near enough to be found, so its absence shows that folders
    // starting with a dot are passed over.
    test::write_executable(m.dir, "opt/.hidden/hidden", "#!/bin/sh\n");
    const auto direct = test::write_executable(m.dir, "opt/runme", "#!/bin/sh\n");
    // An AppImage counts without its execute bit, as downloads come.
    const auto image = m.dir.write("home/Applications/Notes-1.2.AppImage", "ELF");

    const auto apps = of_source(scan_inventory(m.env, m.folders), "folder");
    // The order ignores case: by plain bytes "Tool" would come before "runme".
    const std::vector<AppInfo> expected{
        {"Editor", editor.string(), "", "folder"},
        {"Notes-1.2.AppImage", image.string(), "", "folder"},
        {"runme", direct.string(), "", "folder"},
        {"Tool", tool.string(), "", "folder"},
    };
    EXPECT_EQ(apps, expected);
}

TEST_F(Inventory, MenuEntriesAreTheVisibleOnesWithLocalisedNames) {
    Machine m;
    // Set in the real process environment, not in Machine's table, and removed right after the
    // scan so that later tests don't run with it.
    setenv("LANGUAGE", "ru", 1);
    const auto fox =
        m.dir.write("data/applications/firefox.desktop", desktop_entry("Name=Firefox\nName[ru]=Огнелис\n"));
    // The user's copy of an entry overrides the system's, here by hiding it.
    m.dir.write("data/applications/mail.desktop", desktop_entry("Name=Mail\nHidden=true\n"));
    // This copy is visible by itself and would be listed if the hidden one in the user's folder
    // didn't take precedence.
    m.dir.write("sys/applications/mail.desktop", desktop_entry("Name=Mail\n"));
    // Shares its file name with the user's entry, so only the user's version and its localised
    // name may appear.
    m.dir.write("sys/applications/firefox.desktop", desktop_entry("Name=Older Firefox\n"));
    // This entry and the next two are each left out for a different reason: NoDisplay, a
    // restriction to another desktop, and a type that isn't an application.
    m.dir.write("sys/applications/helper.desktop", desktop_entry("Name=Helper\nNoDisplay=true\n"));
    m.dir.write("sys/applications/kdeonly.desktop", desktop_entry("Name=KDE Only\nOnlyShowIn=KDE;\n"));
    m.dir.write("sys/applications/link.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=https://x\n");
    m.dir.write("sys/applications/readme.txt", "not an entry");
    // Entries in subfolders of applications are found as well.
    const auto konsole = m.dir.write("sys/applications/kde/konsole.desktop", desktop_entry("Name=Konsole\n"));

    const auto apps = of_source(scan_inventory(m.env, m.folders), "lnk");
    unsetenv("LANGUAGE");
    const std::vector<AppInfo> expected{
        {"Konsole", konsole.string(), "", "lnk"},
        {"Огнелис", fox.string(), "", "lnk"},
    };
    EXPECT_EQ(apps, expected);
}

TEST_F(Inventory, PackageManagersGiveApplicationsWithVersions) {
    Machine m;
    const auto apps = scan_inventory(m.env, m.folders);
    // The list isn't filtered by source, because Machine starts with no folders or menu entries of
    // its own. The two GIMP lines differ only in case and leave one entry, spelled as in the
    // first.
    const std::vector<AppInfo> expected{
        {"GIMP", "org.gimp.GIMP", "2.10.38", "registry"},
        {"Telegram Desktop", "org.telegram.desktop", "5.2.3", "registry"},
        {"vlc", "vlc", "3.0.20", "package"},
    };
    EXPECT_EQ(apps, expected);
}

// Uses TEST instead of TEST_F, so the fixture's working scripts are not on PATH.
TEST(InventoryWithoutPackageManagers, ContributesNothing) {
    TempDir bin;
    for (const char* name : {"flatpak", "snap"}) {
        // The output looks plausible on purpose: the exit status of 1 alone must make the scan
        // discard it.
        test::write_executable(bin, name, "#!/bin/sh\necho 'Looks Like\tan.app\t1'\nexit 1\n");
    }
    test::PathPrefix path(bin.path());
    Machine m;
    EXPECT_TRUE(scan_inventory(m.env, m.folders).empty());
}

TEST_F(Inventory, SortsByNameHigherSourceFirstDropsExactDuplicatesAndKeeps500) {
    Machine m;
    // The same program as a registry entry and as a menu entry: both stay, the registry one first.
    m.dir.write("data/applications/gimp.desktop", desktop_entry("Name=GIMP\n"));
    // Equal name and path apart from case: one entry.
    m.dir.write("data/applications/a.desktop", desktop_entry("Name=alpha\n"));
    // The file names differ, so this isn't a duplicate of the entry above: both stay, "alpha"
    // first.
    m.dir.write("data/applications/b.desktop", desktop_entry("Name=Alpha\n"));
    const auto apps = scan_inventory(m.env, m.folders);
    // Guards the fixed indexes below; a shorter list ends the test here.
    ASSERT_GE(apps.size(), 5u);
    EXPECT_EQ(apps[0].name, "alpha");
    EXPECT_EQ(apps[1].name, "Alpha");
    EXPECT_EQ(apps[2].source, "registry");
    EXPECT_EQ(apps[3].name, "GIMP");
    EXPECT_EQ(apps[3].source, "lnk");

    // The four-digit numbers make name order equal to number order. Together with the six entries
    // already there, 516 compete for 500 places, and "Telegram Desktop" and "vlc" fall off the end
    // because they sort after every p.
    for (int i = 0; i < 510; ++i) {
        test::write_executable(m.dir, "opt/p" + std::to_string(1000 + i), "");
    }
    const auto many = scan_inventory(m.env, m.folders);
    ASSERT_EQ(many.size(), kMaxApps);
    EXPECT_EQ(many.front().name, "alpha");
    EXPECT_EQ(many.back().name, "p1495");  // 4 named entries sort first, then p1000 to p1495
}

// The cache: served while younger than an hour, rescanned and rewritten after.
TEST(AppsCache, IsServedForAnHourThenRescanned) {
    TempDir dir;
    const auto data = std::expected<std::filesystem::path, std::string>(dir.path() / "data");
    std::int64_t now = 1'700'000'000'000;
    int scans = 0;
    std::vector<AppInfo> inventory{{"Tool", "/opt/Tool/tool", "", "folder"}};
    // The clock and the scanner capture by reference, so later changes to now and inventory take
    // effect in the next call.
    const NowMs clock = [&] { return now; };
    const Scanner scan = [&] {
        ++scans;
        return inventory;
    };

    EXPECT_EQ(refresh_inventory(data, clock, scan), inventory);
    EXPECT_EQ(scans, 1);
    // Compares the exact text, which fixes the key order and the absence of spaces. The data
    // folder didn't exist before the refresh, which has to create it.
    EXPECT_EQ(
        test::read_file(*data / "apps.json"),
        R"({"updated_at":1700000000000,"apps":[{"name":"Tool","path":"/opt/Tool/tool","version":"","source":"folder"}]})");

    inventory.push_back({"New", "/opt/New/new", "", "folder"});
    // One millisecond short of the lifetime: the old single entry is returned although a scan
    // would now find two.
    now += kAppsCacheLifetimeMs - 1;
    EXPECT_EQ(refresh_inventory(data, clock, scan).size(), 1u);
    EXPECT_EQ(scans, 1);

    // The age now equals the lifetime exactly, which already counts as expired.
    now += 1;
    EXPECT_EQ(refresh_inventory(data, clock, scan), inventory);
    EXPECT_EQ(scans, 2);
    // The new scan's time has replaced the old one in the file, so the hour starts again.
    EXPECT_EQ(parse_apps_cache(test::read_file(*data / "apps.json"))->updated_at, now);

    // A scan stamped in the future (the clock was set back since) is not trusted.
    now -= 10'000;
    // The cached time lies 10 seconds ahead, an age of -10000. A mere check for an age below the
    // lifetime would accept it, so negative ages need their own rule.
    refresh_inventory(data, clock, scan);
    EXPECT_EQ(scans, 3);
}

TEST(AppsCache, AnyDefectMakesTheFileAbsent) {
    const std::string app = R"({"name":"a","path":"/a","version":"","source":"folder"})";
    // In order: broken syntax, a repeated key, a missing time, a missing list, a time as text, a
    // fractional time, an object instead of the list, an application without a version, and one
    // with a numeric version. One bad application rejects the whole file.
    for (const char* text : {
             "{not json",
             R"({"updated_at":1,"updated_at":2,"apps":[]})",
             R"({"apps":[]})",
             R"({"updated_at":1})",
             R"({"updated_at":"1","apps":[]})",
             R"({"updated_at":1.5,"apps":[]})",
             R"({"updated_at":1,"apps":{}})",
             R"({"updated_at":1,"apps":[{"name":"a","path":"/a","source":"folder"}]})",
             R"({"updated_at":1,"apps":[{"name":"a","path":"/a","version":3,"source":"folder"}]})",
         }) {
        EXPECT_FALSE(parse_apps_cache(text)) << text;
    }
    // An unknown key is no defect and is ignored.
    const auto ok = parse_apps_cache(R"({"extra":true,"updated_at":7,"apps":[)" + app + "]}");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->updated_at, 7);
    EXPECT_EQ(ok->apps, (std::vector<AppInfo>{{"a", "/a", "", "folder"}}));

    // A broken file on disk means a scan, which rewrites it.
    TempDir dir;
    dir.write("apps.json", R"({"updated_at":1,"apps":[)");
    int scans = 0;
    // The clock says 2 and the file says 1, so by age the cache would still be fresh; only the
    // broken text can cause this scan.
    refresh_inventory(
        dir.path(), [] { return std::int64_t{2}; },
        [&] {
            ++scans;
            return std::vector<AppInfo>{};
        });
    EXPECT_EQ(scans, 1);
    // An empty result is stored like any other.
    EXPECT_EQ(test::read_file(dir.path() / "apps.json"), R"({"updated_at":2,"apps":[]})");
}

TEST(AppsCache, WithoutADataFolderEveryCallScans) {
    int scans = 0;
    const std::expected<std::filesystem::path, std::string> none = std::unexpected("no HOME");
    for (int i = 0; i < 2; ++i) {
        // The time is the same in both calls, so a stored result would still be valid in the
        // second; there is just nowhere to keep one.
        refresh_inventory(
            none, [] { return std::int64_t{1}; },
            [&] {
                ++scans;
                return std::vector<AppInfo>{};
            });
    }
    EXPECT_EQ(scans, 2);
}

}  // namespace
}  // namespace tarvik::agent
