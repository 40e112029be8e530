// Files and folders on the prefix's drives, with drive-letter and forward-slash paths. Wine 8 can make
// neither symbolic links (CreateSymbolicLinkW answers success and makes nothing) nor names with an unpaired
// surrogate, so those are covered by the name conversion alone.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/file_system.hpp"
#include "platform/windows/wide.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

// Goes through narrow_name and not narrow, so that a name with a lone surrogate would survive too.
std::string utf8(const fs::path& path) {
    return narrow_name(path.wstring());
}

void make_file(const fs::path& path, std::string_view content) {
    // Binary mode keeps line ends as given, so the file's size equals content.size().
    std::ofstream(path, std::ios::binary) << content;
}

// Takes the reader by value and drains it until next() gives nothing, so a caller has to move its
// reader in and open another to go on. The result is sorted because a folder's order isn't fixed.
std::vector<std::pair<std::string, EntryKind>> list(DirectoryReader reader) {
    std::vector<std::pair<std::string, EntryKind>> entries;
    while (auto entry = reader.next()) {
        entries.emplace_back(std::string(entry->name), entry->kind);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(WindowsNames, WellFormedTextIsUtf8AndALoneSurrogateSurvives) {
    const std::wstring cases[] = {L"plain",
                                  L"\u00FC\u4E2D",
                                  L"\U0001F600",
                                  std::wstring(L"a\xD800z"),
                                  std::wstring(L"\xDC00"),
                                  std::wstring(L"\xD83D")};
    for (const auto& name : cases) {
        // Only a lossless form passes: the last three names hold half a surrogate pair, which
        // strict UTF-8 can't express.
        EXPECT_EQ(widen_name(narrow_name(name)), name);
    }
    EXPECT_EQ(narrow_name(L"\u00FC\U0001F600"), narrow(L"\u00FC\U0001F600"));
    // 0xD800 is encoded like any three-byte character: its bits 1101, 100000, 000000 give ED A0
    // 80.
    EXPECT_EQ(narrow_name(std::wstring(L"a\xD800")), "a\xED\xA0\x80");
    // What is not even WTF-8 reads as U+FFFD, byte by byte.
    EXPECT_EQ(widen_name("a\xFF\xC0\xAF"
                         "b"),
              L"a\uFFFD\uFFFD\uFFFDb");
}

TEST(WindowsFileSystem, MetadataOfFilesFoldersAndWhatIsMissing) {
    test::TempDir tmp;
    const fs::path file = tmp.path() / L"\u00FC file.txt";
    make_file(file, "12345");
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const auto meta = path_metadata(utf8(file), true);
    ASSERT_TRUE(meta.has_value()) << meta.error();
    EXPECT_EQ(meta->kind, EntryKind::File);
    EXPECT_EQ(meta->size, 5U);
    ASSERT_TRUE(meta->modified_ms.has_value());
    // A minute of slack covers differing clock steps; a wrong epoch or unit would miss by far
    // more.
    EXPECT_LT(std::abs(*meta->modified_ms - now_ms), 60'000);

    // The same file again, with forward slashes as separators.
    std::string forward = utf8(file);
    std::replace(forward.begin(), forward.end(), '\\', '/');
    EXPECT_EQ(path_metadata(forward, false).value().size, 5U);
    EXPECT_EQ(path_metadata("C:\\", true).value().kind, EntryKind::Directory);
    EXPECT_EQ(path_metadata("C:\\windows", true).value().kind, EntryKind::Directory);

    const auto missing = path_metadata(utf8(tmp.path() / L"missing"), true);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), system_error_text(ERROR_FILE_NOT_FOUND));
    // The length is given because a plain literal would end at the NUL and name C:\x; a path with
    // a NUL inside has to be refused, not cut.
    EXPECT_FALSE(path_metadata(std::string("C:\\x\0y", 6), true).has_value());
}

TEST(WindowsFileSystem, AFolderIsListedAndItsChildrenOpened) {
    test::TempDir tmp;
    fs::create_directories(tmp.path() / L"sub \u4E2D" / L"deeper");
    make_file(tmp.path() / L"a.txt", "abc");
    make_file(tmp.path() / L"sub \u4E2D" / L"b.txt", "b");
    auto reader = DirectoryReader::open(utf8(tmp.path()));
    ASSERT_TRUE(reader.has_value()) << reader.error();
    EXPECT_EQ(list(std::move(*reader)),
              (std::vector<std::pair<std::string, EntryKind>>{{"a.txt", EntryKind::File},
                                                              {"sub \xE4\xB8\xAD", EntryKind::Directory}}));
    // The first reader was used up by list, so a second one is opened, this time with a trailing
    // slash. Its metadata and open_child take names relative to the folder.
    auto again = DirectoryReader::open(utf8(tmp.path()) + "/");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->metadata("a.txt").value().size, 3U);
    auto child = again->open_child("sub \xE4\xB8\xAD");
    ASSERT_TRUE(child.has_value()) << child.error();
    EXPECT_EQ(list(std::move(*child)), (std::vector<std::pair<std::string, EntryKind>>{
                                           {"b.txt", EntryKind::File}, {"deeper", EntryKind::Directory}}));
    EXPECT_FALSE(again->open_child("a.txt").has_value()) << "a file is no folder";
    EXPECT_FALSE(again->open_child("missing").has_value());
    // A file or a missing folder has to fail at open, not later while listing.
    EXPECT_FALSE(DirectoryReader::open(utf8(tmp.path() / L"a.txt")).has_value());
    EXPECT_FALSE(DirectoryReader::open(utf8(tmp.path() / L"missing")).has_value());
}

// Past MAX_PATH, where node_modules trees go: the walk goes down child by child and the whole path works.
TEST(WindowsFileSystem, PathsLongerThanMaxPath) {
    test::TempDir tmp;
    std::wstring deep = LR"(\\?\)" + tmp.path().wstring();
    const std::wstring level(60, L'd');
    for (int i = 0; i < 6; ++i) {
        deep += L"\\" + level;
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << system_error_text(GetLastError());
    }
    make_file(deep + L"\\leaf.txt", "deep");
    // Cuts the four characters of the prefix and the temporary folder, then joins the rest to the
    // folder's normal path. Six levels of 61 characters and the 9 of \leaf.txt make 375 beyond the
    // folder, well over MAX_PATH's 260.
    const std::string plain =
        utf8(tmp.path()) + narrow(deep.substr(4 + tmp.path().wstring().size())) + "\\leaf.txt";
    ASSERT_GT(plain.size(), 300U);

    auto reader = DirectoryReader::open(utf8(tmp.path()));
    ASSERT_TRUE(reader.has_value());
    for (int i = 0; i < 6; ++i) {
        auto child = reader->open_child(narrow(level));
        ASSERT_TRUE(child.has_value()) << "level " << i << ": " << child.error();
        // The parent reader is replaced here, so a child must work without it.
        reader = std::move(*child);
    }
    EXPECT_EQ(list(std::move(*reader)),
              (std::vector<std::pair<std::string, EntryKind>>{{"leaf.txt", EntryKind::File}}));
    EXPECT_EQ(path_metadata(plain, true).value().size, 4U);
    EXPECT_EQ(read_file_prefix(plain, 10).value(), "deep");
}

TEST(WindowsFileSystem, ReadingStopsOneBytePastTheLimit) {
    test::TempDir tmp;
    const std::string content(100'000, 'x');
    make_file(tmp.path() / L"big.bin", content);
    const std::string path = utf8(tmp.path() / L"big.bin");
    // Limit 10 gives 11 bytes, which tells a caller that the file goes on; limit 100'000 on a file
    // of just that size gives 100'000, so it was read whole.
    EXPECT_EQ(read_file_prefix(path, 10).value(), std::string(11, 'x'));
    EXPECT_EQ(read_file_prefix(path, 100'000).value(), content);
    EXPECT_EQ(read_file_prefix(path, 200'000).value(), content);
    make_file(tmp.path() / L"empty", "");
    EXPECT_EQ(read_file_prefix(utf8(tmp.path() / L"empty"), 5).value(), "");
    const auto missing = read_file_prefix(utf8(tmp.path() / L"missing"), 5);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), system_error_text(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(read_file_prefix(utf8(tmp.path()), 5).has_value()) << "a folder has no bytes";
}

TEST(WindowsFileSystem, HomeIsTheProfileFolder) {
    const auto home = home_folder();
    ASSERT_TRUE(home.has_value()) << home.error();
    EXPECT_EQ(path_metadata(*home, true).value().kind, EntryKind::Directory);
    const wchar_t* profile = _wgetenv(L"USERPROFILE");
    ASSERT_NE(profile, nullptr);
    // The environment is read separately to hold home_folder to USERPROFILE.
    EXPECT_EQ(*home, narrow(profile));
}

}  // namespace
}  // namespace tarvik::platform
