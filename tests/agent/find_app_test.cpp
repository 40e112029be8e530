#include <gtest/gtest.h>

#include "agent/find_app.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::agent {
namespace {

TEST(FindApp, ScoresByTheFirstRuleThatApplies) {
    struct Case {
        const char* query;  // already lower-cased, as find_app hands it over
        const char* name;
        std::optional<int> score;
    };
    const Case cases[] = {
        {"telegram", "telegram", 1000},
        {"tel", "telegram", 500},
        {"tel", "hotel manager", 200},
        {"telegarm", "telegram", 80},    // 8 bytes: two edits allowed
        {"gimpp", "gimp", 90},           // 5 bytes: one edit
        {"gmpp", "gimp", std::nullopt},  // two edits at 4 bytes
        {"te", "ta", std::nullopt},      // under 3 bytes: no fuzzy match at all
        {"abcdefghijklmnopqrstuvwxz", "abcdefghijklmnopqrstuvwxy", std::nullopt},  // 25 bytes
        {"abcdefghijklmnopqrstuvwxy", "the abcdefghijklmnopqrstuvwxy", 200},  // but substrings still match
        {"vlc", "vlcx", 500},
        // Edits count characters, not bytes: one Cyrillic letter changed is one edit.
        {"файрфокс", "фаерфокс", 90},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(match_score(c.query, c.name), c.score) << c.query << " / " << c.name;
    }
}

std::vector<AppInfo> named(std::initializer_list<const char*> names) {
    std::vector<AppInfo> apps;
    for (const char* name : names) {
        apps.push_back({name, std::string("/apps/") + name, "", "lnk"});
    }
    return apps;
}

std::vector<std::string> names_of(const std::vector<AppInfo>& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps) {
        names.push_back(app.name);
    }
    return names;
}

TEST(FindApp, RanksByScoreThenStoredNameBytesAndKeepsTwenty) {
    const auto apps = named({"pedit", "Hotel Manager", "Telegram", "Zed", "TELEGRAM", "Telegarm"});
    EXPECT_EQ(names_of(rank_apps("  TeLeGrAm ", apps)),
              (std::vector<std::string>{"TELEGRAM", "Telegram", "Telegarm"}));
    // Equal scores: a capital Z sorts before a small p.
    EXPECT_EQ(names_of(rank_apps("ed", apps)), (std::vector<std::string>{"Zed", "pedit"}));

    std::vector<AppInfo> many;
    for (int i = 0; i < 30; ++i) {
        many.push_back({"tool " + std::to_string(100 + i), "/t", "", "folder"});
    }
    const auto best = rank_apps("tool", many);
    ASSERT_EQ(best.size(), kMaxFindResults);
    EXPECT_EQ(best.back().name, "tool 119");
}

TEST(FindApp, BlankQueryTouchesNothingAndOtherQueriesUseTheCache) {
    test::TempDir dir;
    int scans = 0;
    const Scanner scan = [&] {
        ++scans;
        return named({"Telegram", "GIMP"});
    };
    const NowMs now = [] { return std::int64_t{1'000'000}; };
    EXPECT_TRUE(find_app(" \t ", dir.path(), now, scan).empty());
    EXPECT_EQ(scans, 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "apps.json"));

    EXPECT_EQ(names_of(find_app("gimp", dir.path(), now, scan)), std::vector<std::string>{"GIMP"});
    EXPECT_EQ(names_of(find_app("telegarm", dir.path(), now, scan)), std::vector<std::string>{"Telegram"});
    EXPECT_EQ(scans, 1);

    // Without a data folder there is no cache to read, and the fresh scan is ranked instead.
    const std::expected<std::filesystem::path, std::string> none = std::unexpected("no HOME");
    EXPECT_EQ(names_of(find_app("gimp", none, now, scan)), std::vector<std::string>{"GIMP"});
}

}  // namespace
}  // namespace tarvik::agent
