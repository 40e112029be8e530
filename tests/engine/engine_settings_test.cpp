/*
 * Tests the settings file of the engine and the routing calls that read it. store_settings clamps
 * the threshold and replaces the JSON file through a temporary one; load_settings reads it back,
 * falling back to defaults with a diagnostic when the content is bad and returning an error when
 * the path or the read fails. load_settings_or_defaults turns those errors into defaults as well.
 * The last tests show how engine_decide takes its threshold from the request while
 * engine_auto_prefer takes it from the file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "engine/engine_commands.hpp"
#include "engine/engine_settings.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::engine {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using ::testing::HasSubstr;

// The exact bytes expected on disk: two-space indent, this key order and no newline at the end.
constexpr const char* kDefaultFile =
    "{\n  \"enabled\": true,\n  \"threshold\": 5,\n  \"schema_version\": 1\n}";

// Directory order is unspecified, so comparing the result with a list is reliable just for a
// folder of one entry, as in the tests below.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(EngineSettingsFile, StoreWritesTheExactLayoutThroughATemporarySibling) {
    TempDir tmp;
    // Neither of the two folders exists yet; storing has to create both.
    const fs::path data = tmp.path() / "nested" / "app.tarvik.local";
    const auto stored = store_settings(data, true, 5);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(read_file(data / "engine_settings.json"), kDefaultFile);
    EXPECT_EQ(names_in(data), std::vector<std::string>{"engine_settings.json"}) << "no temporary file stays";

    // Thresholds are held to 4 through 20: 100 becomes 20, -3 becomes 4, and 12 stays. These
    // stores also replace the file written above.
    const std::pair<std::int64_t, std::int32_t> clamps[] = {{100, 20}, {-3, 4}, {12, 12}};
    for (auto [given, written] : clamps) {
        const auto r = store_settings(data, false, given);
        ASSERT_TRUE(r.has_value());
        // The caller gets back what was stored, not what it asked for.
        EXPECT_EQ(*r, (EngineSettings{false, written, 1}));
        // The comma and newline end the match, so an expected 4 cannot be satisfied by 40.
        EXPECT_THAT(read_file(data / "engine_settings.json"),
                    HasSubstr("\"threshold\": " + std::to_string(written) + ",\n"));
    }
}

// One file content and its outcome. An expected value of {} stands for the default settings, and
// diagnostic tells whether a message must be written.
struct LoadCase {
    const char* name;
    const char* file;  // nullptr: no file
    EngineSettings expected;
    bool diagnostic;
};

TEST(EngineSettingsFile, LoadCases) {
    // One bad field discards the whole file: without schema_version even the valid threshold 6 is
    // lost. An out-of-range threshold is clamped, but 4294967296 is refused, since cut to 32 bits
    // it would turn into 0 and pass as 4.
    const LoadCase cases[] = {
        {"missing file gives defaults", nullptr, {}, false},
        {"stored values", R"({"enabled":false,"threshold":9,"schema_version":1})", {false, 9, 1}, false},
        {"threshold clamped on read",
         R"({"enabled":true,"threshold":2,"schema_version":1})",
         {true, 4, 1},
         false},
        {"schema version kept",
         R"({"enabled":true,"threshold":6,"schema_version":7,"extra":[1]})",
         {true, 6, 7},
         false},
        {"missing schema_version", R"({"enabled":true,"threshold":6})", {}, true},
        {"duplicate key", R"({"enabled":true,"enabled":false,"threshold":6,"schema_version":1})", {}, true},
        {"wrong type", R"({"enabled":"yes","threshold":6,"schema_version":1})", {}, true},
        {"fractional threshold", R"({"enabled":true,"threshold":6.5,"schema_version":1})", {}, true},
        {"threshold beyond 32 bits",
         R"({"enabled":true,"threshold":4294967296,"schema_version":1})",
         {},
         true},
        {"negative schema version", R"({"enabled":true,"threshold":6,"schema_version":-1})", {}, true},
        {"not JSON", "enabled=true", {}, true},
    };
    for (const auto& c : cases) {
        // A new folder per case keeps one case's file from being seen by the next.
        TempDir tmp;
        if (c.file != nullptr) {
            tmp.write("engine_settings.json", c.file);
        }
        std::ostringstream diagnostics;
        const auto loaded = load_settings(tmp.path(), diagnostics);
        // Bad content still yields a value; errors are kept for failures of the path or the read.
        ASSERT_TRUE(loaded.has_value()) << c.name;
        EXPECT_EQ(*loaded, c.expected) << c.name;
        if (c.diagnostic) {
            // The parser's own message between these two ends is left open.
            EXPECT_THAT(diagnostics.str(),
                        ::testing::StartsWith("engine_get_settings: failed to parse " +
                                              (tmp.path() / "engine_settings.json").string() + ": "))
                << c.name;
            EXPECT_THAT(diagnostics.str(), ::testing::EndsWith("; using defaults\n")) << c.name;
        } else {
            EXPECT_EQ(diagnostics.str(), "") << c.name;
        }
        EXPECT_EQ(load_settings_or_defaults(tmp.path()), c.expected) << c.name;
    }
}

TEST(EngineSettingsFile, PathAndReadErrors) {
    TempDir tmp;
    std::ostringstream diagnostics;
    const auto unresolved = load_settings(std::unexpected("no home folder"), diagnostics);
    EXPECT_EQ(unresolved.error(), "app_data_dir: no home folder");

    // A regular file stands where a parent folder is needed, so the folder cannot be created.
    const fs::path blocked = tmp.write("file", "x") / "sub";
    const auto create = store_settings(blocked, true, 5);
    EXPECT_EQ(create.error(), "create_dir_all(" + blocked.string() + "): Not a directory");

    // A folder under the settings file's name must be an error, not be taken for a missing file.
    fs::create_directories(tmp.path() / "d" / "engine_settings.json");
    const auto read = load_settings(tmp.path() / "d", diagnostics);
    EXPECT_EQ(read.error(), (tmp.path() / "d" / "engine_settings.json").string() + ": not a regular file");
    EXPECT_EQ(load_settings_or_defaults(tmp.path() / "d"), EngineSettings{});
}

TEST(EngineSettingsFile, FailedRenameRemovesItsTemporaryFile) {
    TempDir tmp;
    // A file cannot be renamed over a folder, so the store fails at its last step, when the
    // temporary file already exists.
    fs::create_directories(tmp.path() / "engine_settings.json" / "occupied");
    const auto r = store_settings(tmp.path(), true, 5);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error(), ::testing::StartsWith("rename: "));
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"engine_settings.json"});
}

TEST(EngineDecide, ThresholdAndCategoryHandling) {
    DecideRequest request{"Привет", "gemma3:4b", false, std::nullopt, 0};
    // A threshold of 0 is raised to 4, whereas an absent one means 5.
    EXPECT_EQ(engine_decide(request).threshold, 4);
    request.pass_threshold.reset();
    EXPECT_EQ(engine_decide(request).threshold, 5);

    request.category = "code-edit";
    EXPECT_EQ(engine_decide(request).score, 8);
    request.category = "CodeEdit";  // only the harness accepts the capitalised names
    EXPECT_EQ(engine_decide(request).score, 5);
}

TEST(EngineAutoPrefer, UsesTheStoredSettings) {
    TempDir tmp;
    const DecideRequest request{"Привет", "gemma3:4b", false, std::nullopt, 20};
    EXPECT_EQ(engine_auto_prefer(request, tmp.path()).threshold, 5);  // no file yet, the request's is ignored

    tmp.write("engine_settings.json", R"({"enabled":true,"threshold":2,"schema_version":1})");
    // The 2 in the file is raised to 4 on reading, and the request's 20 still plays no part.
    EXPECT_EQ(engine_auto_prefer(request, tmp.path()).threshold, 4);

    ASSERT_TRUE(store_settings(tmp.path(), false, 30).has_value());
    const RoutingDecision off = engine_auto_prefer(request, tmp.path());
    // Switched off, the engine keeps the fallback model. The 20 is the stored 30 after clamping.
    EXPECT_EQ(off, (RoutingDecision{"gemma3:4b", "gemma3:4b", {}, 0, 20, false, false, false}));
}

}  // namespace
}  // namespace tarvik::engine
