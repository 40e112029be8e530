/*
 * Drives shell commands through a Dispatcher and checks their answers, error texts and side
 * effects. DispatchTest builds one on the real command table, and its call() plays the event loop:
 * it sends a command, then runs the tasks posted to the queue until the answer arrives. A second
 * dispatcher with a table of probes uses the same queue to show where async handlers run and how
 * their answers return. The last tests start the separate TARVIK_INVOKE program and expect the
 * same answers and error texts from it, for single calls and for a batch.
 */
#include <gtest/gtest.h>

#include <sstream>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "platform/linux/xdg_autostart.hpp"
#include "shell/command_table.hpp"
#include "shell/dispatcher.hpp"
#include "shell/model_server_supervisor.hpp"
#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::shell {
namespace {

using core::Json;

// The commands run headless here: the real table, a real autostart folder, no window.
class DispatchTest : public ::testing::Test {
  protected:
    // Members are built in the order written, and later ones use earlier ones: autostart and
    // context take paths from home, and the dispatcher takes the context, both pools and the
    // queue. Keep that order when adding a member.
    test::TempDir home;
    AppState state;
    platform::XdgAutostart autostart{
        home.path() / "autostart", "/opt/tarvik/tarvik_desktop", {"--minimized"}};
    // The null pointer stands where the window would be, so the commands tested here must manage
    // without one.
    ShellContext context{state, nullptr, autostart, home.path() / "data", {}};
    TaskPool workers{1};
    TaskPool blocking{1};

    // Posting to "main" runs the task on a queue drained by call_and_wait, as the event loop would.
    std::mutex mutex;
    std::vector<std::function<void()>> posted;
    Dispatcher dispatcher{command_table(), context, workers, blocking, [this](std::function<void()> task) {
                              // This runs on whichever thread posts, which for async commands is a
                              // pool thread, so the queue is only touched under the mutex.
                              std::lock_guard lock(mutex);
                              posted.push_back(std::move(task));
                          }};

    // A command may answer before through.call returns, in which case the loop is skipped.
    // Otherwise each pass runs what has been posted and sleeps 2 ms if there is still no answer,
    // so 500 passes wait about a second before the test fails. The dispatcher is a parameter so
    // that a test can bring its own, provided that it posts to the same queue.
    std::expected<Json, std::string> call(Dispatcher& through, std::string_view name, const Json& args) {
        std::optional<std::expected<Json, std::string>> answer;
        through.call(name, args,
                     [&](std::expected<Json, std::string> result) { answer = std::move(result); });
        for (int i = 0; !answer && i < 500; ++i) {
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard lock(mutex);
                // The queue is swapped out under the lock and run after the lock is released. A
                // task that posts again would otherwise lock a mutex its own thread already holds.
                tasks.swap(posted);
            }
            for (auto& task : tasks) {
                task();
            }
            if (!answer) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        EXPECT_TRUE(answer.has_value()) << "no answer for " << name;
        // A timeout comes back as an error, so the caller can still check the result without
        // reading an empty optional.
        return answer.value_or(std::unexpected("no answer"));
    }
    std::expected<Json, std::string> call(std::string_view name, const Json& args = Json::object()) {
        return call(dispatcher, name, args);
    }
};

// A page that loads after the supervisor has spoken asks for what it said; every event still goes out.
TEST_F(DispatchTest, ModelServerStatusAnswersTheSupervisorsLastOutcome) {
    std::vector<std::string> sent;
    // The wrapper notes the outcome in state and then passes the event on to the inner function,
    // which here only collects names.
    const auto emit =
        recording_outcome(state, [&](std::string_view name, const Json&) { sent.emplace_back(name); });
    EXPECT_EQ(*call("model_server_status"), Json::parse(R"({"state":"pending","message":""})"));
    emit("ollama-failed", "spawn failed: No such file or directory");
    EXPECT_EQ(*call("model_server_status"),
              Json::parse(R"({"state":"err","message":"spawn failed: No such file or directory"})"));
    emit("tray-open-settings", nullptr);
    // The earlier failure text must not linger: a null payload gives an empty message.
    emit("ollama-ready", nullptr);
    EXPECT_EQ(*call("model_server_status"), Json::parse(R"({"state":"ok","message":""})"));
    // The settings event says nothing about the server but still has to be passed on, in its place
    // between the other two.
    EXPECT_EQ(sent, (std::vector<std::string>{"ollama-failed", "tray-open-settings", "ollama-ready"}));
}

TEST_F(DispatchTest, RejectsArgumentsThatDoNotFitTheSchema) {
    struct Case {
        const char* name;
        Json args;
        const char* error;
    };
    // Values are not converted: the string "true" and the number 1 are both refused as booleans. A
    // null for a required argument counts as missing, not as a wrong type. An optional argument
    // such as language is still type-checked when present, and anything but an object is refused
    // as a whole.
    const Case cases[] = {
        {"set_autostart", Json::object(), "set_autostart: missing argument \"enabled\""},
        {"set_autostart", {{"enabled", nullptr}}, "set_autostart: missing argument \"enabled\""},
        {"set_autostart",
         {{"enabled", "true"}},
         "set_autostart: argument \"enabled\" must be a boolean, not a string"},
        {"set_autostart",
         {{"enabled", 1}},
         "set_autostart: argument \"enabled\" must be a boolean, not the integer 1"},
        {"parse_code", {{"language", "rs"}}, "parse_code: missing argument \"source\""},
        {"parse_code",
         {{"source", "fn a() {}"}, {"language", 7}},
         "parse_code: argument \"language\" must be a string, not the integer 7"},
        {"parse_code", Json::array(), "parse_code: the arguments must be a JSON object, not an array"},
    };
    for (const auto& c : cases) {
        auto result = call(c.name, c.args);
        ASSERT_FALSE(result.has_value()) << c.name << " " << c.args.dump();
        EXPECT_EQ(result.error(), c.error);
    }
    // Nothing ran: the rejected set_autostart calls registered nothing.
    EXPECT_FALSE(std::filesystem::exists(autostart.entry_path()));
}

TEST_F(DispatchTest, UnknownAndMiscasedNamesAreNotFoundAndChangeNothing) {
    // Names must match exactly: other capitals, a trailing space and an empty name all fail.
    for (const char* name : {"Cmd_hide", "CMD_TOGGLE", "cmd_toggle ", "", "capture_screen_now"}) {
        // The two entry points differ for an unknown name: dispatch returns false and drops the
        // callback unused, while call answers with an error.
        EXPECT_FALSE(dispatcher.dispatch(name, Json::object(), [](auto) { FAIL() << "answered"; }));
        auto result = call(name);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "unknown command \"" + std::string(name) + "\"");
    }
    EXPECT_FALSE(state.visible());
}

TEST_F(DispatchTest, CommandsWithoutArgumentsAcceptEmptyNullOrExtraArguments) {
    // Comparing the expected with a plain value checks two things at once, since a result holding
    // an error equals no value.
    EXPECT_EQ(call("get_autostart", Json::object()), Json(false));
    EXPECT_EQ(call("get_autostart", Json(nullptr)), Json(false));
    EXPECT_EQ(call("get_autostart", {{"unused", 1}}), Json(false));
}

TEST_F(DispatchTest, AutostartRoundTripsThroughTheTable) {
    // Switching off what was not on is no error. The answer is the state after the call, not a
    // mere acknowledgement.
    EXPECT_EQ(call("set_autostart", {{"enabled", false}}), Json(false));
    EXPECT_EQ(call("set_autostart", {{"enabled", true}}), Json(true));
    EXPECT_EQ(call("get_autostart"), Json(true));
    // The program path and its argument both come from the fixture's autostart object, joined into
    // one Exec line.
    EXPECT_NE(test::read_file(autostart.entry_path()).find("Exec=/opt/tarvik/tarvik_desktop --minimized\n"),
              std::string::npos);
    EXPECT_EQ(call("set_autostart", {{"enabled", false}}), Json(false));
    EXPECT_EQ(call("get_autostart"), Json(false));
}

TEST_F(DispatchTest, VisibilityFlagFollowsShowHideAndToggleWithoutAWindow) {
    // The flag starts out false, so the first toggle answers true and the second false. Toggle
    // reports the new state, while show and hide answer null and have to be checked through state.
    EXPECT_EQ(call("cmd_toggle"), Json(true));
    EXPECT_EQ(call("cmd_toggle"), Json(false));
    EXPECT_EQ(call("cmd_show"), Json(nullptr));
    EXPECT_TRUE(state.visible());
    EXPECT_EQ(call("cmd_hide"), Json(nullptr));
    EXPECT_FALSE(state.visible());
}

TEST_F(DispatchTest, ParseCodeAnswersTheProbeReportAndTreatsNullLanguageAsAbsent) {
    // The language tag is matched without regard to case, so "RS" means Rust.
    auto rust = call("parse_code", {{"source", "fn main() {}"}, {"language", "RS"}});
    ASSERT_TRUE(rust.has_value()) << rust.error();
    EXPECT_EQ((*rust)["language"], "Rust");
    EXPECT_EQ((*rust)["function_names"], Json::array({"main"}));
    // With a null language the source itself decides. The class name A is listed along with its
    // method m.
    auto guessed = call("parse_code", {{"source", "class A { m() {} }"}, {"language", nullptr}});
    ASSERT_TRUE(guessed.has_value()) << guessed.error();
    EXPECT_EQ((*guessed)["language"], "TypeScript");
    EXPECT_EQ((*guessed)["function_names"], Json::array({"A", "m"}));
}

// Async rows: the handler runs off the calling thread and the answer is delivered only through the
// event-loop queue; a handler that throws is reported, not fatal.
CommandResult where_am_i(ShellContext&, const Args& args) {
    if (args.optional_boolean("boom").value_or(false)) {
        throw std::runtime_error("task cancelled");
    }
    // A thread id has no JSON form, so its hash is sent instead. Two different hashes can only
    // come from two different threads, which is what the test needs.
    return Json(static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
}

TEST_F(DispatchTest, AsyncCommandsAnswerThroughTheEventLoop) {
    // One row for each of the two async modes, sharing a handler, so both pools get the same
    // checks.
    const std::vector<CommandSpec> table{
        {"async_probe", {{"boom", ArgType::Boolean, true}}, RunMode::Async, where_am_i, "number", "0"},
        {"blocking_probe",
         {{"boom", ArgType::Boolean, true}},
         RunMode::AsyncBlocking,
         where_am_i,
         "number",
         "0"},
    };
    // It posts to the fixture's queue because call() drains only that one; with a queue of its
    // own, its answers would not arrive.
    Dispatcher async_dispatcher{table, context, workers, blocking, [this](std::function<void()> task) {
                                    std::lock_guard lock(mutex);
                                    posted.push_back(std::move(task));
                                }};
    const auto here = static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
    for (const char* name : {"async_probe", "blocking_probe"}) {
        bool answered_inline = false;
        // Nothing runs posted tasks between this call and the check, so the flag could only be set
        // by an answer given directly. The queued reply can run only once the call() below drains
        // the queue.
        async_dispatcher.call(name, Json::object(), [&](auto) { answered_inline = true; });
        EXPECT_FALSE(answered_inline) << name;
        auto result = call(async_dispatcher, name, Json::object());
        ASSERT_TRUE(result.has_value());
        EXPECT_NE(result->get<std::uint64_t>(), here) << name;
        auto failed = call(async_dispatcher, name, {{"boom", true}});
        ASSERT_FALSE(failed.has_value());
        // The handler's exception text comes back behind the prefix "join: ".
        EXPECT_EQ(failed.error(), "join: task cancelled");
    }
}

TEST(IntegerArguments, AreCheckedAgainstTheirRange) {
    // The handler is null because validate_args is called directly and nothing is dispatched.
    const CommandSpec command{"numbers",
                              {{"count", ArgType::Int32, false}, {"limit", ArgType::UInt32, true}},
                              RunMode::MainThread,
                              nullptr,
                              "null",
                              "null"};
    struct Case {
        Json args;
        bool ok;
    };
    // The values sit on either side of each limit: 2147483647 fits Int32 and 2147483648 does not,
    // 4294967295 fits UInt32 and 4294967296 does not. 1.0 is refused although it is whole, because
    // it is a floating-point number in JSON. A null is accepted for limit, which is optional.
    const Case cases[] = {
        {{{"count", -2147483648LL}}, true},
        {{{"count", 2147483647}}, true},
        {{{"count", 2147483648LL}}, false},
        {{{"count", 1.0}}, false},
        {{{"count", 5}, {"limit", 4294967295ULL}}, true},
        {{{"count", 5}, {"limit", 4294967296ULL}}, false},
        {{{"count", 5}, {"limit", -1}}, false},
        {{{"count", 5}, {"limit", nullptr}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validate_args(command, c.args).has_value(), c.ok) << c.args.dump();
    }
}

// tarvik-invoke runs the same table: its answers and error texts are the dispatcher's.
TEST(TarvikInvoke, PrintsResultsAndErrorsOfTheTable) {
    test::TempDir home;
    auto run = [&](std::vector<std::string> args) {
        // env points HOME at the temporary folder and blanks both XDG variables, so the entry
        // lands under .config there and the autostart folder of whoever runs the tests stays
        // untouched.
        std::vector<std::string> argv{"/usr/bin/env", "HOME=" + home.path().string(),
                                      "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", TARVIK_INVOKE};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::run_child(argv);
    };
    auto ok = run({"set_autostart", R"({"enabled": true})"});
    EXPECT_EQ(ok.exit_status, 0);
    EXPECT_EQ(ok.out, "true\n");
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".config/autostart/tarvik.desktop"));

    auto missing = run({"set_autostart", "{}"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err, "set_autostart: missing argument \"enabled\"\n");

    auto unknown = run({"cmd_Hide"});
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.err, "unknown command \"cmd_Hide\"\n");

    auto schema = run({"--schema"});
    ASSERT_EQ(schema.exit_status, 0);
    auto table = core::parse_json_strict(schema.out);
    ASSERT_TRUE(table.has_value());
    // The schema has one entry for each row of the table.
    EXPECT_EQ(table->size(), command_table().size());
}

// A batch answers every line in order, a broken one with an error, and goes on.
TEST(TarvikInvoke, BatchAnswersOneLineForEachCall) {
    test::TempDir home;
    // Seven lines, one of them blank. The blank one gets no answer, which leaves six. The second
    // is cut off in mid-string, and the third is valid JSON but not an object.
    home.write("calls.jsonl", R"({"command": "set_autostart", "args": {"enabled": true}}
{"command": "get_autostart
["get_autostart"]

{"command": "cmd_Hide"}
{"command": "get_autostart"}
{"command": "set_autostart", "args": {}}
)");
    const auto batch =
        test::run_child({"/bin/sh", "-c",
                         "exec /usr/bin/env HOME=\"$0\" XDG_CONFIG_HOME= XDG_DATA_HOME= \"$1\" "
                         "--batch < \"$0/calls.jsonl\"",
                         home.path().string(), TARVIK_INVOKE});
    // The status is 0 even though four of the six calls fail: errors are reported in the answers,
    // not in the exit code.
    ASSERT_EQ(batch.exit_status, 0) << batch.err;
    std::vector<core::Json> answers;
    std::istringstream lines(batch.out);
    for (std::string line; std::getline(lines, line);) {
        auto answer = core::parse_json_strict(line);
        ASSERT_TRUE(answer.has_value()) << line;
        answers.push_back(*answer);
    }
    ASSERT_EQ(answers.size(), 6u) << batch.out;
    EXPECT_EQ(answers[0], core::Json({{"ok", true}}));
    // Only the prefix is compared, as the rest of the text describes the parse failure itself.
    EXPECT_TRUE(answers[1]["error"].get<std::string>().starts_with("line: ")) << answers[1];
    EXPECT_EQ(answers[2], core::Json({{"error", R"(line: expected {"command": "name", "args": {...}})"}}));
    EXPECT_EQ(answers[3], core::Json({{"error", "unknown command \"cmd_Hide\""}}));
    // This call has no "args" key, which is allowed. Its true comes from the first line of the
    // batch, so the broken lines in between undid nothing.
    EXPECT_EQ(answers[4], core::Json({{"ok", true}}));
    EXPECT_EQ(answers[5], core::Json({{"error", "set_autostart: missing argument \"enabled\""}}));
}

}  // namespace
}  // namespace tarvik::shell
