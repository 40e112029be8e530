/*
 * Exercises the append-only JSON Lines log through real files in a temporary folder. One helper
 * builds a record with fixed values, append_ab_record writes it, and the tests read the file back
 * as text. They cover the exact line layout, the choice of log path, the move of an old log to a
 * dated name, writes from several threads and a path that cannot be opened. Age is simulated by
 * setting the file's modification time, so nothing has to wait.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/json.hpp"
#include "engine/ab_log.hpp"
#include "support/system_texts.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::engine {
namespace {

namespace fs = std::filesystem;
using std::chrono::sys_days;
using test::read_file;
using test::TempDir;

// Fixed values, the timestamp included, let tests compare whole lines. The excerpt is 6 characters
// but 12 bytes in UTF-8.
AbRecord record(std::string task) {
    AbRecord r;
    r.ts = 1700000000000;
    r.task_id = std::move(task);
    r.category = "chat";
    r.model = "fast";
    r.latency_ms = 12;
    r.passed = true;
    r.score = 5;
    r.fired = {"short"};
    r.chars = 6;
    r.response_excerpt = "Привет";
    return r;
}

TEST(AbLog, RecordIsOneCompactLineWithKeysInOrder) {
    TempDir tmp;
    const fs::path log = tmp.path() / "ab.jsonl";
    ASSERT_TRUE(append_ab_record(log, record("t1"), std::chrono::system_clock::now()).has_value());
    // The newline sits in an ordinary literal because a raw string would keep the backslash and
    // the n.
    EXPECT_EQ(
        read_file(log),
        R"({"ts":1700000000000,"task_id":"t1","category":"chat","path":"v3","model":"fast","latency_ms":12,)"
        R"("passed":true,"score":5,"fired":["short"],"chars":6,"response_excerpt":"Привет"})"
        "\n");
}

TEST(AbLog, PathFromEnvironmentOrWorkingFolder) {
    EXPECT_EQ(ab_log_path(std::string("/x/y.jsonl"), fs::path("/w")), fs::path("/x/y.jsonl"));
    EXPECT_EQ(ab_log_path(std::nullopt, fs::path("/w")), fs::path("/w/data/ab.jsonl"));
    // 0xFF cannot occur in UTF-8, so this value is passed over and the default path is used.
    EXPECT_EQ(ab_log_path(std::string("/bad\xFF"), fs::path("/w")), fs::path("/w/data/ab.jsonl"));
    EXPECT_EQ(ab_log_path(std::nullopt, std::nullopt), fs::path("data/ab.jsonl"));
}

TEST(AbLog, RotatedNameIsTheUtcDate) {
    using namespace std::chrono;
    // 23:00 UTC is already the next day in zones east of UTC, so a conversion to local time could
    // give 03-08 here.
    EXPECT_EQ(rotated_log_name(sys_days{year{2026} / 3 / 7} + hours{23}), "ab-2026-03-07.jsonl");
    EXPECT_EQ(rotated_log_name(sys_days{year{1999} / 12 / 31}), "ab-1999-12-31.jsonl");
}

TEST(AbLog, QuietWeekRotatesBeforeWriting) {
    TempDir tmp;
    const fs::path log = tmp.write("ab.jsonl", "old\n");
    // The same instant goes to the append and to the expected name, so a run across midnight still
    // looks for the right file.
    const auto now = std::chrono::system_clock::now();
    fs::last_write_time(log, std::chrono::file_clock::now() - std::chrono::days(8));
    ASSERT_TRUE(append_ab_record(log, record("new"), now).has_value());

    const fs::path rotated = tmp.path() / rotated_log_name(now);
    EXPECT_EQ(read_file(rotated), "old\n");
    EXPECT_THAT(read_file(log), ::testing::StartsWith(R"({"ts":1700000000000,"task_id":"new")"));
}

TEST(AbLog, TakenDatedNameOrRecentLogMeansAppend) {
    TempDir tmp;
    const auto now = std::chrono::system_clock::now();
    const fs::path log = tmp.write("ab.jsonl", "old\n");
    tmp.write(rotated_log_name(now), "earlier rotation\n");
    // Old enough to rotate, but the dated name is taken: the earlier rotation must not be
    // overwritten, so the new line goes after the old text.
    fs::last_write_time(log, std::chrono::file_clock::now() - std::chrono::days(8));
    ASSERT_TRUE(append_ab_record(log, record("a"), now).has_value());
    EXPECT_THAT(read_file(log), ::testing::StartsWith("old\n{"));
    EXPECT_EQ(read_file(tmp.path() / rotated_log_name(now)), "earlier rotation\n");

    fs::last_write_time(log, std::chrono::file_clock::now() - std::chrono::days(6));
    ASSERT_TRUE(append_ab_record(log, record("b"), now).has_value());
    // One newline each from the old text, record a and record b.
    EXPECT_EQ(std::ranges::count(read_file(log), '\n'), 3);
}

TEST(AbLog, ConcurrentWritersEachAddWholeLines) {
    TempDir tmp;
    const fs::path log = tmp.path() / "ab.jsonl";
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t, &log] {
            AbRecord r = record("t" + std::to_string(t));
            r.response_excerpt = std::string(3000, static_cast<char>('a' + t));  // larger than a stdio buffer
            for (int i = 0; i < 50; ++i) {
                ASSERT_TRUE(append_ab_record(log, r, std::chrono::system_clock::now()).has_value());
            }
        });
    }
    for (auto& w : writers) {
        w.join();
    }
    const std::string text = read_file(log);
    std::size_t lines = 0;
    // Cuts the text at newlines and parses each piece strictly, so two interleaved writes show up
    // as broken JSON and a missing final newline fails the search.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_TRUE(core::parse_json_strict(std::string_view(text).substr(start, end - start)).has_value());
        start = end + 1;
        ++lines;
    }
    // 4 threads times 50 records.
    EXPECT_EQ(lines, 200U);
}

TEST(AbLog, UnwritableLogIsAnError) {
    TempDir tmp;
    // The parent of this path is a regular file, so opening it fails even for root, whom
    // permission bits would not stop.
    const fs::path log = tmp.write("file", "x") / "ab.jsonl";
    const auto r = append_ab_record(log, record("x"), std::chrono::system_clock::now());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), test::kBelowAFileText);
}

}  // namespace
}  // namespace tarvik::engine
