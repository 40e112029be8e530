#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "core/json.hpp"
#include "engine/ab_log.hpp"
#include "engine/model_invocation.hpp"
#include "support/model_server_double/model_server_double.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::engine {
namespace {

namespace fs = std::filesystem;
using core::Json;
using test::ModelServerDouble;
using test::ModelServerDoubleOptions;
using test::read_file;
using test::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

ModelServerDoubleOptions serving(std::vector<std::string> models, std::string answer = "Готово.") {
    ModelServerDoubleOptions options;
    options.models = std::move(models);
    options.answer = std::move(answer);
    return options;
}

// GoogleTest builds a new fixture for each test, so the folder and the diagnostics start empty
// every time.
class InvokeTest : public ::testing::Test {
  protected:
    TempDir tmp;
    std::ostringstream diagnostics;

    // Holds a pointer to the fixture's stream, so it must not outlive the fixture. Without a log
    // path the log goes to data/ab.jsonl below the temporary folder; 4242 reappears in generated
    // task ids.
    InvokeEnvironment env(std::optional<std::string> ab_log = std::nullopt) {
        return {std::move(ab_log), tmp.path(), 4242, &diagnostics};
    }
    // Category, threshold and task id are left unset; tests that need one fill it in afterwards.
    static InvokeRequest request(std::string text, std::string fallback, std::string url) {
        return {{std::move(text), std::move(fallback), false, std::nullopt, std::nullopt},
                std::move(url),
                std::nullopt};
    }
    // Needs a log with at least one complete line. With a single line there is no earlier newline
    // and start is npos; the unsigned subtraction then wraps, so end - start - 1 equals end. For a
    // newline at position 10 it takes 10 characters from 0.
    static Json last_log_line(const fs::path& log) {
        const std::string text = read_file(log);
        const auto end = text.rfind('\n');
        const auto start = text.rfind('\n', end - 1);
        return Json::parse(text.substr(start == std::string::npos ? 0 : start + 1, end - start - 1));
    }
};

TEST_F(InvokeTest, RoutesAnswersTimesAndLogs) {
    ModelServerDouble server(serving({"fast"}));
    server.start();
    const auto result = engine_invoke(request("Привет", "gemma3:4b", server.base_url() + "//"), env());
    ASSERT_TRUE(result.has_value()) << result.error();

    // Collected in iteration order, because the order of the keys is checked as well as their
    // names.
    std::vector<std::string> keys;
    for (const auto& item : result->items()) {
        keys.push_back(item.key());
    }
    EXPECT_THAT(keys, ::testing::ElementsAre("decision", "response", "latency_ms", "routing_ms", "http_ms",
                                             "log_written", "log_path", "routing_mode"));
    EXPECT_EQ((*result)["response"], "Готово.");
    EXPECT_EQ((*result)["routing_mode"], "QuickAnswer");
    EXPECT_EQ((*result)["decision"]["preferred_model"], "fast");
    EXPECT_EQ((*result)["log_written"], true);
    // The total includes the HTTP time, but both are whole milliseconds and may come out equal.
    EXPECT_GE((*result)["latency_ms"].get<std::uint64_t>(), (*result)["http_ms"].get<std::uint64_t>());

    // The routed label itself is sent as the model name, to the address without the trailing slashes.
    const auto sent = server.requests().back();
    EXPECT_EQ(sent.path, "/api/generate");
    EXPECT_EQ(sent.body, R"({"model":"fast","prompt":"Привет","stream":false})");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");

    const fs::path log = tmp.path() / "data" / "ab.jsonl";
    EXPECT_EQ((*result)["log_path"], log.string());
    const Json line = last_log_line(log);
    // Just the prefix with the number from env is fixed; the rest of a generated id is left open.
    EXPECT_THAT(line["task_id"].get<std::string>(), StartsWith("live-4242-"));
    EXPECT_EQ(line["category"], "chat");
    EXPECT_EQ(line["path"], "v3");
    EXPECT_EQ(line["model"], "fast");
    EXPECT_EQ(line["passed"], true);
    // Counts the characters of the prompt, not its 12 bytes and not the answer, which has 7
    // characters.
    EXPECT_EQ(line["chars"], 6);
    EXPECT_EQ(line["fired"], Json::array({"short"}));
}

TEST_F(InvokeTest, KeptFallbackIsSentAndExcerptsAreCut) {
    const std::string long_answer(500, 'z');
    ModelServerDouble server(serving({"llama3"}, long_answer));
    server.start();
    // A long prompt in the reasoning category scores 3, too low to leave the fallback, so llama3
    // is the model the server must offer.
    InvokeRequest r = request(std::string(100, 'a'), "llama3", server.base_url());
    r.task_id = "task-7";
    r.decide.category = "reasoning";
    // The folders new and dir do not exist, so writing the log has to create them.
    const auto result = engine_invoke(r, env((tmp.path() / "new" / "dir" / "ab.jsonl").string()));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)["response"].get<std::string>().size(), 500U);
    EXPECT_EQ((*result)["routing_mode"], "Default");
    const Json line = last_log_line(tmp.path() / "new" / "dir" / "ab.jsonl");
    EXPECT_EQ(line["task_id"], "task-7");
    EXPECT_EQ(line["category"], "reasoning");
    EXPECT_EQ(line["model"], "llama3");
    EXPECT_EQ(line["score"], 3);
    // The caller gets all 500 characters, the log just the first 200.
    EXPECT_EQ(line["response_excerpt"].get<std::string>(), std::string(200, 'z'));
}

TEST_F(InvokeTest, EmptyAnswerIsASuccessThatDidNotPass) {
    ModelServerDouble server(serving({"fast"}, ""));
    server.start();
    // The server offers just the label fast, so the call succeeds because the short prompt is
    // routed there and not to m.
    const auto result = engine_invoke(request("hi", "m", server.base_url()), env());
    ASSERT_TRUE(result.has_value()) << result.error();
    const Json line = last_log_line(tmp.path() / "data" / "ab.jsonl");
    EXPECT_EQ(line["passed"], false);
    EXPECT_EQ(line["response_excerpt"], "");
}

TEST_F(InvokeTest, FailuresAreOneTextAndWriteNoLogLine) {
    // The routed label fast is missing on this server. The call fails with the server's own text
    // and does not try the fallback m.
    ModelServerDouble server(serving({"gemma3:4b"}));
    server.start();
    const auto unknown_model = engine_invoke(request("Привет", "m", server.base_url()), env());
    ASSERT_FALSE(unknown_model.has_value());
    EXPECT_EQ(unknown_model.error(),
              R"(ollama 404 Not Found: {"error":"model \"fast\" not found, try pulling it first"})");

    ModelServerDoubleOptions teapot = serving({"fast"});
    // 599 has no standard reason phrase, so a placeholder takes its place in the message.
    teapot.generate_status = 599;
    server.set_options(teapot);
    const auto odd = engine_invoke(request("Привет", "m", server.base_url()), env());
    ASSERT_FALSE(odd.has_value());
    EXPECT_THAT(odd.error(), StartsWith("ollama 599 <unknown status code>: "));

    ModelServerDoubleOptions hostile = serving({"fast"});
    // Arrays nested 100,000 deep where a string belongs: the depth limit must end the parse with
    // an error before the stack runs out.
    hostile.generate_raw_body =
        R"({"response":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    server.set_options(hostile);
    const auto deep = engine_invoke(request("Привет", "m", server.base_url()), env());
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "parse ollama response: JSON nested deeper than 256 levels");

    // The address is kept from the running server; once it stops, the connection fails and the
    // message names the full URL.
    const std::string url = server.base_url();
    server.stop();
    const auto refused = engine_invoke(request("Привет", "m", url), env());
    ASSERT_FALSE(refused.has_value());
    EXPECT_THAT(refused.error(), StartsWith("POST " + url + "/api/generate: "));
    // Covers all four failures above, since they share one working folder.
    EXPECT_FALSE(fs::exists(tmp.path() / "data" / "ab.jsonl"));
}

TEST_F(InvokeTest, UnwritableLogIsReportedButTheCallSucceeds) {
    ModelServerDouble server(serving({"fast"}));
    server.start();
    // A regular file as parent makes the log impossible to open, while the model call itself goes
    // well.
    const fs::path blocked = tmp.write("file", "x") / "ab.jsonl";
    const auto result = engine_invoke(request("Привет", "m", server.base_url()), env(blocked.string()));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ((*result)["log_written"], false);
    EXPECT_EQ((*result)["log_path"], blocked.string());
    // The whole stream is compared, so the failed write must be reported once and nothing else may
    // be printed.
    EXPECT_EQ(diagnostics.str(), "engine_invoke: failed to write ab log: Not a directory\n");
}

}  // namespace
}  // namespace tarvik::engine
