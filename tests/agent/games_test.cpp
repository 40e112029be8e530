/*
 * Checks list_games against a made-up home folder holding Steam libraries and Heroic's GOG
 * records, and last_played_ms against a table of raw texts. Each listing test builds its own Home,
 * writes files below it and passes only its environment table, so games installed on the real
 * machine can't appear. The large test compares the complete list, which covers order, duplicates
 * and left-out entries at once.
 */
#include <gtest/gtest.h>

#include "agent/games.hpp"
#include "fixtures.hpp"

namespace tarvik::agent {
namespace {

using test::TempDir;

// An empty argument leaves its key out altogether instead of writing an empty value, so a test can
// produce a manifest that lacks a field. The appid is written in every case.
std::string manifest(std::string_view appid, std::string_view name, std::string_view installdir,
                     std::string_view last_played) {
    std::string text = "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::string(appid) + "\"\n";
    if (!name.empty()) {
        text += "\t\"name\"\t\t\"" + std::string(name) + "\"\n";
    }
    if (!installdir.empty()) {
        text += "\t\"installdir\"\t\t\"" + std::string(installdir) + "\"\n";
    }
    if (!last_played.empty()) {
        text += "\t\"LastPlayTime\"\t\t\"" + std::string(last_played) + "\"\n";
    }
    return text + "}\n";
}

// The members depend on each other in declaration order: the temporary folder must exist before
// home, and home before steam and env.
struct Home {
    TempDir dir;
    std::filesystem::path home = dir.path() / "home";
    std::filesystem::path steam = home / ".local/share/Steam";
    platform::EnvLookup env = test::env_table({{"HOME", home.string()}});
};

TEST(ListGames, NothingInstalledGivesAnEmptyList) {
    Home h;
    std::filesystem::create_directories(h.home);
    EXPECT_TRUE(list_games(h.env).empty());
}

TEST(ListGames, ReadsEverySteamLibraryOnceAndHeroicsGogGames) {
    Home h;
    // A second library whose folder name holds a backslash, written doubled in the library file.
    const auto second = h.dir.path() / "drive\\games";
    // Doubles each backslash for the quoted text of the library file, so drive\games is written
    // there as drive\\games.
    const auto vdf_path = [](const std::filesystem::path& p) {
        std::string out;
        for (char c : p.string()) {
            out += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return out;
    };
    // The library file names the root as well, once directly and once through the ~/.steam/steam link.
    std::filesystem::create_directories(h.home / ".steam");
    std::filesystem::create_directories(h.steam / "steamapps");
    std::filesystem::create_directory_symlink(h.steam, h.home / ".steam/steam");
    // Entries 0 and 2 lead to the same folder, yet its games may appear only once. Entry 3 doesn't
    // exist and must not stop the others from being read.
    h.dir.write("home/.local/share/Steam/steamapps/libraryfolders.vdf",
                "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + vdf_path(h.steam) +
                    "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + vdf_path(second) +
                    "\"\n\t}\n\t\"2\"\n\t{\n\t\t\"path\"\t\t\"" + vdf_path(h.home / ".steam/steam") +
                    "\"\n\t}\n\t\"3\"\n\t{\n\t\t\"path\"\t\t\"/no/such/library\"\n\t}\n}\n");
    h.dir.write("home/.local/share/Steam/steamapps/appmanifest_10.acf",
                manifest("10", "Old Game", "old", "1000"));
    // Without a name the game is left out of the expected list.
    h.dir.write("home/.local/share/Steam/steamapps/appmanifest_11.acf", manifest("11", "", "nameless", "5"));
    h.dir.write("home/.local/share/Steam/steamapps/appmanifest_12.acf",
                manifest("12", "Never Played", "never", ""));
    // The content is a well-formed manifest, so only the file name can keep it out.
    h.dir.write("home/.local/share/Steam/steamapps/notes.txt", manifest("13", "Not A Manifest", "x", "9"));
    std::filesystem::create_directories(second / "steamapps");
    // Covers three things at once: the file name matches in capitals, a missing installdir gives
    // an empty path, and the leading plus sign is accepted in the time.
    h.dir.write("drive\\games/steamapps/APPMANIFEST_20.ACF", manifest("20", "Loud Game", "", "+1700000000"));
    // A time that isn't a number counts as 0, but the game is still listed.
    h.dir.write("drive\\games/steamapps/appmanifest_21.acf", manifest("21", "Odd Time", "odd", "soon"));

    // Heroic, natively and as a Flatpak: installed GOG games with titles from its library cache.
    h.dir.write(
        "home/.config/heroic/gog_store/installed.json",
        R"({"installed":[{"appName":"1207658924","install_path":"/games/Witcher","platform":"linux","is_dlc":false},)"
        R"({"appName":"999","install_path":"/games/DLC","is_dlc":true},)"
        R"({"appName":"","install_path":"/games/NoId"}]})");
    // The title comes from this file, the id and path from installed.json. The DLC has a title
    // here too, so its absence from the result is down to its is_dlc flag.
    h.dir.write(
        "home/.config/heroic/store_cache/gog_library.json",
        R"({"games":[{"app_name":"1207658924","title":"The Witcher"},{"app_name":"999","title":"A DLC"}]})");
    // This installation has no library cache, so the last part of the install path serves as the
    // title.
    h.dir.write("home/.var/app/com.heroicgameslauncher.hgl/config/heroic/gog_store/installed.json",
                R"({"installed":[{"appName":"1444","install_path":"/games/Untitled Folder"}]})");

    // The latest play time comes first. The four games at 0 follow in name order, which here also
    // puts Steam before GOG.
    const std::vector<GameInfo> expected{
        {"Loud Game", "steam", "20", "", 1'700'000'000'000},
        {"Old Game", "steam", "10", (h.steam / "steamapps/common/old").string(), 1'000'000},
        {"Never Played", "steam", "12", (h.steam / "steamapps/common/never").string(), 0},
        {"Odd Time", "steam", "21", (second / "steamapps/common/odd").string(), 0},
        {"The Witcher", "gog", "1207658924", "/games/Witcher", 0},
        {"Untitled Folder", "gog", "1444", "/games/Untitled Folder", 0},
    };
    EXPECT_EQ(list_games(h.env), expected);
}

TEST(ListGames, FindsTheFlatpakSteamWhenNoOtherRootHasLibraries) {
    Home h;
    std::filesystem::create_directories(h.steam);  // a root without steamapps is passed over
    h.dir.write("home/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/appmanifest_1.acf",
                manifest("1", "Boxed", "boxed", "2"));
    const auto games = list_games(h.env);
    // Stops the test on a wrong count, before games[0] could be read from an empty list.
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].name, "Boxed");
    EXPECT_EQ(games[0].last_played, 2000u);
}

TEST(ListGames, LastPlayTimeIsSecondsTurnedIntoMilliseconds) {
    // The whole text must be a non-negative number, with an optional plus sign: "12abc" gives 0,
    // not 12000. The twenty nines don't fit into 64 bits and also give 0.
    const std::pair<std::optional<std::string_view>, std::uint64_t> cases[] = {
        {"1700000000", 1'700'000'000'000},
        {"+7", 7000},
        {"0", 0},
        {"-5", 0},
        {"12abc", 0},
        {"", 0},
        {std::nullopt, 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, ms] : cases) {
        // A missing text is printed as a label, since an empty optional must not be dereferenced.
        EXPECT_EQ(last_played_ms(text), ms) << (text ? *text : "(missing)");
    }
}

}  // namespace
}  // namespace tarvik::agent
