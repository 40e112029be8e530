/*
 * Runs the program at ROUTEBENCH_PATH as a child process and checks it from the outside: exit
 * status or signal, both output streams and the files left behind. Each test works in its own
 * TempDir, so the tests share nothing but the constant prompts. Two kinds of failure are kept
 * apart: bad usage ends with status 1, while a step that breaks ends with SIGABRT and names itself
 * on stderr. After a good run, files_in lists the output folder, and its order tells the results
 * from the summary.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "core/json.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::routebench {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::run_child;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Three records among lines that must not count: an empty line and one of spaces follow the first
// record, and the second ends in CRLF. ce-1 carries an extra key, and ce-2 spells its mode
// CodeEdit rather than code-edit; neither may stop the run.
constexpr const char* kPrompts =
    R"({"id":"qa-1","category":"quick-answer","prompt":"Сколько будет 2+2?","expected_mode":"chat"})"
    "\n\n   \n"
    R"({"id":"ce-1","category":"code-edit","prompt":"```rust\nfn main() {}\n```","expected_mode":"code-edit","extra":true})"
    "\r\n"
    R"({"id":"ce-2","category":"code-edit","prompt":"объясни этот код","expected_mode":"CodeEdit"})"
    "\n";

// A missing folder also gives an empty list, so a test that needs the folder to exist must check
// that separately.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> files;
    if (fs::exists(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            files.push_back(entry.path());
        }
    }
    // directory_iterator promises no order. Once sorted, "z58-results-" comes before
    // "z58-summary-", so files[0] is the results file and files[1] the summary.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(RoutebenchCli, UsageErrorsWriteNothing) {
    TempDir tmp;
    // First no arguments at all, then a prompts path without an output folder.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{ROUTEBENCH_PATH}, std::vector<std::string>{ROUTEBENCH_PATH, "p.jsonl"}}) {
        const auto r = run_child(argv);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, std::string("Usage: ") + ROUTEBENCH_PATH +
                             " <prompts.jsonl> <output_dir> [engine_mode]\n"
                             "  engine_mode: baseline | v3-off | v3-on (default v3-on)\n");
        EXPECT_EQ(r.out, "");
    }

    const auto missing =
        run_child({ROUTEBENCH_PATH, (tmp.path() / "nope.jsonl").string(), tmp.path() / "out"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err, "prompts.jsonl not found: " + (tmp.path() / "nope.jsonl").string() + "\n");
    // The prompts file is looked for before the output folder is created, so a wrong path leaves
    // no folder behind.
    EXPECT_FALSE(fs::exists(tmp.path() / "out"));
}

TEST(RoutebenchCli, WritesRowsSummaryAndReport) {
    TempDir tmp;
    const fs::path prompts = tmp.write("p.jsonl", kPrompts);
    // Neither "deep" nor "out" exists yet, so the program has to create the parent folders too.
    const fs::path out_dir = tmp.path() / "deep" / "out";
    const auto r = run_child({ROUTEBENCH_PATH, prompts.string(), out_dir.string()});
    ASSERT_EQ(r.exit_status, 0) << r.err;

    const auto files = files_in(out_dir);
    // Fatal, because the lines below index files[0] and files[1].
    ASSERT_EQ(files.size(), 2U);
    const std::string results_name = files[0].filename().string();
    const std::string summary_name = files[1].filename().string();
    EXPECT_THAT(results_name, StartsWith("z58-results-v3-on-"));
    // Both names must share the part after the mode. Skipping 18 characters drops
    // "z58-results-v3-on-", and the 6 taken off the end are the length of ".jsonl".
    EXPECT_EQ(summary_name,
              "z58-summary-v3-on-" + results_name.substr(18, results_name.size() - 18 - 6) + ".json");

    const std::string rows = read_file(files[0]);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3);
    EXPECT_THAT(rows, StartsWith(R"({"id":"qa-1","category":"quick-answer","expected_mode":"chat",)"));

    const std::string summary_text = read_file(files[1]);
    EXPECT_NE(summary_text.back(), '\n');
    const auto summary = core::parse_json_strict(summary_text);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ((*summary)["total_prompts"], 3);
    // ce-2 is the one that fails: it scores 3 against a threshold of 5 and stays on the default,
    // which leaves 2 of 3, or 66.7%.
    EXPECT_EQ((*summary)["routing_pass_total"], 2);
    EXPECT_EQ((*summary)["condition_hits"]["code-edit-rejected"], 1);
    EXPECT_EQ(
        (*summary)["failures"][0],
        R"(ce-2 [code-edit]: default NOT in allowed ["code"] (fired=["code-edit-rejected"], score=3, code_parse=false, low_conf=false))");
    EXPECT_EQ(summary_text.substr(0, 4), "{\n  ");

    EXPECT_THAT(r.err, StartsWith("[Z58] loaded 3 prompts from " + prompts.string() +
                                  " (engine_mode=v3-on, threshold=5, enabled=true)\n[Z58] results: " +
                                  files[0].string() + "\n[Z58] summary: " + files[1].string() + "\n"));
    EXPECT_THAT(r.err, HasSubstr("[Z58] routing_pass=2/3 (66.7%), flipped=2 (66.7%), code_parse_signal=1, "
                                 "low_confidence=0\n"));
    EXPECT_THAT(r.out, StartsWith("\n=== Z58 Eval: engine_mode=v3-on (threshold=5) ===\n"));
    EXPECT_THAT(r.out, HasSubstr("\nTOTAL: routing_pass=2/3 (66.7%), flipped=2 (66.7%)\n"));
}

TEST(RoutebenchCli, BaselineKeepsTheDefaultEverywhere) {
    TempDir tmp;
    const fs::path prompts = tmp.write("p.jsonl", kPrompts);
    const auto r = run_child({ROUTEBENCH_PATH, prompts.string(), tmp.path() / "o", "baseline"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto files = files_in(tmp.path() / "o");
    ASSERT_EQ(files.size(), 2U);
    EXPECT_THAT(files[0].filename().string(), StartsWith("z58-results-baseline-"));
    const std::string rows = read_file(files[0]);
    EXPECT_EQ(rows.find("\"preferred_model\":\"code\""), std::string::npos);
    // The baseline threshold is 99, and a row with no fired conditions scores 0.
    EXPECT_THAT(rows, HasSubstr(R"("fired":[],"score":0,"threshold":99)"));
    EXPECT_THAT(r.err, HasSubstr("(engine_mode=baseline, threshold=99, enabled=false)"));
}

TEST(RoutebenchCli, EmptySetGivesEmptyResultsAndZeroRates) {
    TempDir tmp;
    // Only blank lines: the file exists and loads, but holds no records.
    const fs::path prompts = tmp.write("p.jsonl", "\n  \n\t\n");
    const auto r = run_child({ROUTEBENCH_PATH, prompts.string(), tmp.path() / "o", "v3-off"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const auto files = files_in(tmp.path() / "o");
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(read_file(files[0]), "");
    const auto summary = core::parse_json_strict(read_file(files[1]));
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ((*summary)["total_prompts"], 0);
    // Compared as text, so the rate must be written as the decimal 0.0; an integer 0 or a null
    // from dividing by zero prompts would not match.
    EXPECT_EQ(core::dump_compact((*summary)["routing_pass_rate_pct"]), "0.0");
    EXPECT_THAT(r.out, HasSubstr("routing latency p50/p95: 0\u00b5s / 0\u00b5s\n"));
}

TEST(RoutebenchCli, BrokenStepsAbortWithTheStepName) {
    TempDir tmp;
    const fs::path broken = tmp.write(
        "broken.jsonl", std::string(R"({"id":"a","category":"c","prompt":"p","expected_mode":"x"})") + "\n" +
                            R"({"id":"b","category":"c","prompt":"p"})" + "\n");
    const auto parse = run_child({ROUTEBENCH_PATH, broken.string(), tmp.path() / "o"});
    EXPECT_EQ(parse.signal, SIGABRT);
    EXPECT_THAT(parse.err, HasSubstr("parse JSONL line: line 2: missing key \"expected_mode\""));
    EXPECT_TRUE(fs::is_directory(tmp.path() / "o"));
    EXPECT_TRUE(files_in(tmp.path() / "o").empty());

    const fs::path prompts = tmp.write("p.jsonl", kPrompts);
    const fs::path not_a_dir = tmp.write("file", "x");
    // A regular file cannot be a parent folder, so creating "sub" beneath it fails.
    const auto dir = run_child({ROUTEBENCH_PATH, prompts.string(), (not_a_dir / "sub").string()});
    EXPECT_EQ(dir.signal, SIGABRT);
    EXPECT_THAT(dir.err, HasSubstr("create output dir: "));

    // A folder given as the prompts file does exist, so it gets past the "not found" check with
    // its status 1 and fails in the open step instead.
    const auto open = run_child({ROUTEBENCH_PATH, tmp.path().string(), tmp.path() / "o2"});
    EXPECT_EQ(open.signal, SIGABRT);
    EXPECT_THAT(open.err, HasSubstr("open prompts: " + tmp.path().string() + ": Is a directory"));
}

}  // namespace
}  // namespace tarvik::routebench
