/*
 * Exercises listing, file info, text reading, searching and opening of paths in tarvik::system
 * against real files, built in temporary folders that vanish at scope exit. Fallible calls are
 * checked by their value on success and by the full error text on failure, so rewording a message
 * breaks a test. Searching reports no errors: an unreadable or missing folder just yields fewer
 * hits. It is checked against a plain recursive walk that must give the same paths in the same
 * order, and by separate tests for skipped names, depth, limits and hit details.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/json.hpp"
#include "support/temp_dir.hpp"
#include "system/file_tools.hpp"

namespace tarvik::system {
namespace {

namespace fs = std::filesystem;

// Creates empty files named prefix0 to prefix(count-1). The folder may already exist, so repeated
// calls with different prefixes can fill the same one, as the deep chain in the search comparison
// does.
void make_files(const fs::path& dir, int count, std::string_view prefix = "f") {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) {
        std::ofstream(dir / (std::string(prefix) + std::to_string(i)));
    }
}

// Keeps the order of the entries, so a comparison checks the sorting as well as the names.
std::vector<std::string> names(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.name);
    }
    return out;
}

std::string sized(std::size_t size, char fill = 'a') {
    return std::string(size, fill);
}

// The flag turns on as soon as the count reaches 1000, even though nothing is left out at exactly
// 1000. The total keeps counting past the cap: 1500 files give 1000 entries and a total of 1500.
// Searching differs here, since reaching its limit exactly does not by itself count as truncated.
TEST(ListDirectory, KeepsAtMostAThousandAndCountsTheRest) {
    struct Case {
        int files;
        std::size_t shown;
        bool truncated;
    };
    for (const Case c :
         {Case{999, 999, false}, Case{1000, 1000, true}, Case{1001, 1000, true}, Case{1500, 1000, true}}) {
        // A new folder for each case, otherwise the files of the earlier cases would add to the
        // count.
        test::TempDir tmp;
        make_files(tmp.path(), c.files);
        const auto listing = list_directory(tmp.path().string());
        ASSERT_TRUE(listing) << listing.error();
        EXPECT_EQ(listing->entries.size(), c.shown) << c.files;
        EXPECT_EQ(listing->total, static_cast<std::uint64_t>(c.files));
        EXPECT_EQ(listing->truncated, c.truncated) << c.files;
    }
}

TEST(ListDirectory, FoldersFirstThenEverythingElseByLowerCasedName) {
    test::TempDir tmp;
    tmp.write("B.txt", "bb");
    tmp.write("a.txt", "a");
    tmp.write("Äpfel.md", "");
    fs::create_directory(tmp.path() / "Zeta");
    fs::create_directory(tmp.path() / "alpha");
    fs::create_directory_symlink(tmp.path() / "alpha", tmp.path() / "link-to-alpha");
    tmp.write("bad\xff.txt", "");

    const auto listing = list_directory(tmp.path().string());
    ASSERT_TRUE(listing) << listing.error();
    // Among the non-folders, "b.txt" precedes "bad" because '.' sorts before 'a', and "äpfel.md"
    // comes last because its first byte lies above ASCII. The link to a folder sorts with the
    // files. The invalid byte 0xFF appears as U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(names(listing->entries),
              (std::vector<std::string>{"alpha", "Zeta", "a.txt", "B.txt", "bad\xEF\xBF\xBD.txt",
                                        "link-to-alpha", "Äpfel.md"}));
    // A listed link is described as itself, so it is neither folder nor file, although its target
    // is a folder.
    const FileEntry& link = listing->entries[5];
    EXPECT_FALSE(link.is_dir);
    EXPECT_FALSE(link.is_file);
    const FileEntry& b = listing->entries[3];
    EXPECT_TRUE(b.is_file);
    EXPECT_EQ(b.size, 2U);
    EXPECT_EQ(b.path, (tmp.path() / "B.txt").string());
    ASSERT_TRUE(b.modified);
    EXPECT_GT(*b.modified, 1'600'000'000'000);
    EXPECT_EQ(listing->entries[4].path, (tmp.path() / "bad\xEF\xBF\xBD.txt").string());
    // The replaced name is valid JSON text.
    EXPECT_NO_THROW((void)core::dump_compact(to_json(*listing)));
}

TEST(ListDirectory, ReportsAFolderThatCannotBeOpened) {
    test::TempDir tmp;
    const std::string missing = (tmp.path() / "nope").string();
    EXPECT_EQ(list_directory(missing).error(), "read_dir(" + missing + "): No such file or directory");
    const std::string file = tmp.write("plain", "x").string();
    EXPECT_EQ(list_directory(file).error(), "read_dir(" + file + "): Not a directory");
}

TEST(FileInfo, FollowsLinksAndNamesThePathsLastComponent) {
    test::TempDir tmp;
    fs::create_directory(tmp.path() / "dir");
    fs::create_directory_symlink(tmp.path() / "dir", tmp.path() / "link");
    tmp.write("dir/note.txt", "hello");

    // Unlike a listing, a lookup of a single path describes the link's target but keeps the link's
    // own name.
    const auto link = file_info((tmp.path() / "link").string());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->name, "link");
    EXPECT_TRUE(link->is_dir);

    // The trailing slash is dropped for the name but stays in the returned path.
    const auto slash = file_info((tmp.path() / "dir").string() + "/");
    ASSERT_TRUE(slash);
    EXPECT_EQ(slash->name, "dir");
    EXPECT_EQ(slash->path, (tmp.path() / "dir").string() + "/");

    // The root has no last component, so the path itself serves as the name.
    const auto root = file_info("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "/");

    const auto note = file_info((tmp.path() / "dir/note.txt").string());
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->is_file);
    EXPECT_EQ(note->size, 5U);

    // "~" is a name like any other, never the home folder.
    EXPECT_EQ(file_info("~").error(), "metadata(~): No such file or directory");
}

TEST(ReadTextFile, SizeLimitIsFiveMebibytes) {
    test::TempDir tmp;
    const auto exact = read_text_file(tmp.write("exact.txt", sized(5 * 1024 * 1024)).string());
    ASSERT_TRUE(exact) << exact.error();
    EXPECT_EQ(exact->size, 5U * 1024 * 1024);
    EXPECT_EQ(exact->content.size(), 5U * 1024 * 1024);

    // The limit is inclusive, and the message gives whole mebibytes without rounding up. One byte
    // too many therefore reads as 5 against a limit of 5.
    EXPECT_EQ(read_text_file(tmp.write("over.txt", sized(5 * 1024 * 1024 + 1)).string()).error(),
              "Файл слишком большой: 5 МБ (лимит 5 МБ)");
    EXPECT_EQ(read_text_file(tmp.write("big.txt", sized(12 * 1024 * 1024)).string()).error(),
              "Файл слишком большой: 12 МБ (лимит 5 МБ)");
}

TEST(ReadTextFile, RefusesNulBytesOnlyInTheFirst8192) {
    test::TempDir tmp;
    std::string hundred = sized(100);
    hundred[50] = '\0';
    // For a file shorter than the checked window, the message gives the file's own length, here
    // 100 rather than 8192.
    EXPECT_EQ(read_text_file(tmp.write("nul50", hundred).string()).error(),
              "Файл похож на бинарный (NUL-байты в первых 100 Б)");

    std::string early = sized(10000);
    early[8191] = '\0';
    EXPECT_EQ(read_text_file(tmp.write("nul8191", early).string()).error(),
              "Файл похож на бинарный (NUL-байты в первых 8192 Б)");

    // Index 8191 is the last byte checked and 8192 the first one beyond it. A NUL there passes and
    // must come back unchanged in the content.
    std::string late = sized(10000);
    late[8192] = '\0';
    const auto text = read_text_file(tmp.write("nul8192", late).string());
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->content, late);
}

TEST(ReadTextFile, DecodesStrictUtf8AndKeepsTheByteOrderMark) {
    test::TempDir tmp;
    const auto empty = read_text_file(tmp.write("empty", "").string());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->content, "");
    EXPECT_EQ(empty->size, 0U);

    const auto bom = read_text_file(tmp.write("bom.txt", "\xEF\xBB\xBFпривет").string());
    ASSERT_TRUE(bom);
    EXPECT_EQ(bom->content, "\xEF\xBB\xBFпривет");

    struct Case {
        std::string bytes;
        std::string error;
    };
    // The index counts the valid bytes before the fault, and the length covers the bytes that
    // still formed a possible start. E2 82 could begin a three-byte character until 'x' follows,
    // hence 2 bytes; ED cannot be followed by A0, hence 1. "Incomplete" is used when the text ends
    // inside a character, as after D0.
    for (const Case& c :
         {Case{"abc\xFF", "invalid utf-8 sequence of 1 bytes from index 3"},
          Case{"ab\xD0", "incomplete utf-8 byte sequence from index 2"},
          Case{"\xE2\x82x", "invalid utf-8 sequence of 2 bytes from index 0"},
          Case{"x\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},  // surrogate
          Case{"\xC0\xAF", "invalid utf-8 sequence of 1 bytes from index 0"}}) {    // overlong
        // Each write truncates the same file, so only the bytes of the current case are read.
        EXPECT_EQ(read_text_file(tmp.write("bad", c.bytes).string()).error(), "Не UTF-8: " + c.error);
    }
}

TEST(ReadTextFile, ReportsMissingPathsAndFolders) {
    test::TempDir tmp;
    const std::string missing = (tmp.path() / "gone.txt").string();
    EXPECT_EQ(read_text_file(missing).error(), "metadata(" + missing + "): No such file or directory");
    const std::string folder = tmp.path().string();
    // The prefix is read, not metadata: a folder passes the metadata step and fails only when its
    // content is read.
    EXPECT_EQ(read_text_file(folder).error(), "read(" + folder + "): Is a directory");
}

// The walk as written in the command's description: recursive, one entry at a time. The real walk must
// answer exactly this.
SearchResult reference_search(const fs::path& root, const std::string& needle, std::size_t limit) {
    SearchResult result;
    // Returning false ends the whole walk, while true means only that this folder is finished and
    // the parent goes on.
    std::function<bool(const fs::path&, int)> walk = [&](const fs::path& folder, int depth) {
        // A folder that is itself the last allowed hit is not opened, and this does not set
        // truncated. With limit 1 and a root holding only a folder "match" with files inside, the
        // result is one hit, not truncated.
        if (depth > kSearchDepth || result.hits.size() >= limit) {
            return true;
        }
        std::error_code ec;
        // On failure the error code is set and the loop is not entered, so an unreadable folder
        // counts as empty.
        fs::directory_iterator it(folder, ec);
        for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            // Checked before the name is looked at, so any further entry marks the result as
            // truncated, even one that would not match.
            if (result.hits.size() >= limit) {
                result.truncated = true;
                return false;
            }
            const std::string name = it->path().filename().string();
            // is_directory() follows links. Without the second test, a link back to the root would
            // be walked again and again down to the depth limit.
            const bool is_dir = it->is_directory() && !it->is_symlink();
            if (is_dir && is_skipped_folder(name)) {
                continue;
            }
            std::string lowered = name;
            // The needle must arrive already lower-cased. The cast matters because tolower is
            // undefined for negative char values, which bytes above 127 can be.
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
                return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            });
            if (lowered.find(needle) != std::string::npos) {
                // Added before descending, so a folder comes ahead of its contents. The last three
                // values are fillers, as only the paths and the truncated flag are compared.
                result.hits.push_back({name, it->path().string(), is_dir, false, 0, std::nullopt});
            }
            if (is_dir && !walk(it->path(), depth + 1)) {
                return false;
            }
        }
        return true;
    };
    if (limit > 0) {
        walk(root, 0);
    }
    return result;
}

// Names such as match0 repeat across folders; full paths tell the hits apart.
std::vector<std::string> paths(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) {
        out.push_back(e.path);
    }
    return out;
}

TEST(SearchFiles, AnswersWhatTheRecursiveWalkAnswers) {
    test::TempDir tmp;
    // A tree with matches at every level, skipped folders, a link back to the root and a deep chain.
    fs::path deep = tmp.path();
    // Fourteen levels go past the depth limit: lvl13 is still reported as an entry of lvl12, but
    // lvl14 is never reached.
    for (int level = 1; level <= 14; ++level) {
        deep /= "lvl" + std::to_string(level);
        make_files(deep, 3, "match");
        make_files(deep, 2, "other");
    }
    for (const char* skipped : {".GIT", "Node_Modules", "TARGET", ".vscode"}) {
        make_files(tmp.path() / "proj" / skipped, 2, "match");
    }
    make_files(tmp.path() / "proj/node_modules_backup", 2, "match");
    // The link's own name contains "match", so it must be reported yet not followed.
    fs::create_directory_symlink(tmp.path(), tmp.path() / "proj/loop-match");
    for (int i = 0; i < 30; ++i) {
        make_files(tmp.path() / ("wide" + std::to_string(i)), 4, i % 2 ? "Match" : "x");
    }

    for (const std::size_t limit : {0UL, 1UL, 3UL, 7UL, 50UL, 100UL, 500UL}) {
        // The empty query matches every name, and "zzz" matches none, so the whole tree is walked
        // without filling a limit.
        for (const std::string query : {"match", "MATCH", "", "lvl1", "zzz"}) {
            std::string needle = query;
            std::transform(needle.begin(), needle.end(), needle.begin(), [](char c) {
                return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            });
            const SearchResult expected = reference_search(tmp.path(), needle, limit);
            const SearchResult got =
                search_files(tmp.path().string(), query, static_cast<std::uint32_t>(limit));
            // Compares order too, so the real search must visit entries in the order the file
            // system lists them, each folder's contents straight after it.
            EXPECT_EQ(paths(got.hits), paths(expected.hits)) << "limit " << limit << " query " << query;
            EXPECT_EQ(got.truncated, expected.truncated) << "limit " << limit << " query " << query;
        }
    }
}

TEST(SearchFiles, SkipsToolFoldersByWholeNameInAnyAsciiCase) {
    test::TempDir tmp;
    for (const char* skipped : {".GIT", "Node_Modules", "Target", "$recycle.bin", "system volume information",
                                ".Gradle", ".IDEA", ".vscode"}) {
        make_files(tmp.path() / skipped, 1, "needle");
    }
    make_files(tmp.path() / "node_modules_backup", 1, "needle");
    make_files(tmp.path() / "git", 1, "needle");
    // An empty query reports everything visited, so a skipped folder or its needle0 would show up
    // at once. "git" without the dot and the longer "node_modules_backup" are ordinary folders.
    const SearchResult result = search_files(tmp.path().string(), "", 500);
    std::vector<std::string> found = names(result.hits);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"git", "needle0", "needle0", "node_modules_backup"}));
}

TEST(SearchFiles, ReadsTwelveLevelsBelowTheRoot) {
    test::TempDir tmp;
    fs::path deep = tmp.path();
    for (int level = 1; level <= 13; ++level) {
        deep /= "d" + std::to_string(level);
        // write() creates missing parent folders, so each round makes the chain one folder deeper.
        tmp.write((deep / ("hit" + std::to_string(level))).lexically_relative(tmp.path()).string(), "");
    }
    const SearchResult result = search_files(tmp.path().string(), "HIT", 500);
    std::vector<std::string> found = names(result.hits);
    std::sort(found.begin(), found.end());
    // hit13 lies inside d13, a folder 13 levels down: reported as an entry of d12 would be, never read.
    EXPECT_EQ(found.size(), 12U);
    EXPECT_EQ(std::count(found.begin(), found.end(), "hit13"), 0);
    EXPECT_EQ(std::count(found.begin(), found.end(), "hit12"), 1);
    EXPECT_EQ(search_files(tmp.path().string(), "d13", 500).hits.size(), 1U);
}

TEST(SearchFiles, LimitsAndTruncation) {
    test::TempDir tmp;
    make_files(tmp.path() / "a", 600, "hit");
    const SearchResult none = search_files(tmp.path().string(), "hit", 0);
    EXPECT_TRUE(none.hits.empty());
    EXPECT_FALSE(none.truncated);

    // A requested limit above 500 is cut to 500, and no limit at all means 50.
    const SearchResult capped = search_files(tmp.path().string(), "hit", 1000);
    EXPECT_EQ(capped.hits.size(), 500U);
    EXPECT_TRUE(capped.truncated);
    EXPECT_EQ(search_files(tmp.path().string(), "hit", std::nullopt).hits.size(), 50U);

    // Exactly as many matches as the limit, with nothing after them: not truncated.
    test::TempDir small;
    make_files(small.path(), 3, "hit");
    const SearchResult exact = search_files(small.path().string(), "hit", 3);
    EXPECT_EQ(exact.hits.size(), 3U);
    EXPECT_FALSE(exact.truncated);
    // Two hits fill the limit while a third entry remains, which sets the flag.
    EXPECT_TRUE(search_files(small.path().string(), "hit", 2).truncated);
}

TEST(SearchFiles, HitsCarryTheirOwnTypeSizeAndTime) {
    test::TempDir tmp;
    tmp.write("sub/Report-Ä.TXT", "12345");
    fs::create_symlink(tmp.path() / "sub/Report-Ä.TXT", tmp.path() / "sub/report-link");
    tmp.write("sub/bad\xfe-report", "");
    // Ä must match ä, so lower-casing covers more than ASCII here. The link and the damaged name
    // lack "report-ä" and stay out.
    const SearchResult result = search_files(tmp.path().string(), "REPORT-ä", 50);
    ASSERT_EQ(result.hits.size(), 1U);
    EXPECT_TRUE(result.hits[0].is_file);
    EXPECT_EQ(result.hits[0].size, 5U);
    EXPECT_TRUE(result.hits[0].modified);

    const SearchResult links = search_files(tmp.path().string(), "report", 50);
    ASSERT_EQ(links.hits.size(), 3U);
    // Hits come in no fixed order, so they are told apart by name.
    for (const FileEntry& hit : links.hits) {
        if (hit.name == "report-link") {
            EXPECT_FALSE(hit.is_dir);
            EXPECT_FALSE(hit.is_file);
        }
        if (hit.name.starts_with("bad")) {
            EXPECT_EQ(hit.name, "bad\xEF\xBF\xBD-report");
        }
    }
    EXPECT_TRUE(search_files((tmp.path() / "missing").string(), "", 50).hits.empty());
}

TEST(SearchFiles, SkipsFoldersItCannotRead) {
    // The superuser can read the closed folder anyway, which would give four hits instead of two.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind the superuser";
    }
    test::TempDir tmp;
    make_files(tmp.path() / "closed", 2, "hit");
    make_files(tmp.path() / "open", 2, "hit");
    fs::permissions(tmp.path() / "closed", fs::perms::none);
    const SearchResult result = search_files(tmp.path().string(), "hit", 50);
    // Access is restored before the temporary folder is removed; otherwise its cleanup, which
    // ignores errors, could leave the closed folder behind.
    fs::permissions(tmp.path() / "closed", fs::perms::owner_all);
    EXPECT_EQ(result.hits.size(), 2U);
}

TEST(OpenInExplorer, RefusesAMissingPath) {
    EXPECT_EQ(open_in_explorer("/no/such/tarvik/path").error(), "Путь не существует: /no/such/tarvik/path");
}

}  // namespace
}  // namespace tarvik::system
