// The Habr companion client against a loopback companion.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "knowledge/habr.hpp"
#include "loopback_server.hpp"

namespace tarvik::knowledge {
namespace {

using test::fixture;
using test::LoopbackServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The limit defaults to 15 and is capped at 50, while an explicit 0 is kept and not taken for a
// missing value. Trailing slashes of the base are all removed, and a space is sent as %20, not as
// a plus sign.
TEST(HabrRequest, AddressLimitAndEncoding) {
    const std::tuple<std::string, std::optional<std::uint32_t>, std::string> cases[] = {
        {"http://h:1", std::nullopt, "http://h:1/api/search?q=%D1%80%D0%B6%20rust&limit=15"},
        {"http://h:1/", 200, "http://h:1/api/search?q=%D1%80%D0%B6%20rust&limit=50"},
        {"http://h:1//", 0, "http://h:1/api/search?q=%D1%80%D0%B6%20rust&limit=0"},
        {"http://h:1", 7, "http://h:1/api/search?q=%D1%80%D0%B6%20rust&limit=7"},
    };
    for (const auto& [base, limit, expected] : cases) {
        EXPECT_EQ(habr_request_url({base}, "рж rust", effective_habr_limit(limit)), expected);
    }
    EXPECT_EQ(habr_endpoints({}).base, "http://127.0.0.1:3000");
    // Stands in for the process environment, so the test changes no real variable. An empty value
    // is a setting and gives an empty base, but a lone C3 byte is not valid UTF-8 and leaves the
    // default in place.
    const auto env = [](std::string value) {
        return [value](std::string_view name) -> std::optional<std::string> {
            return name == "HABR_SEARCH_URL" ? std::optional(value) : std::nullopt;
        };
    };
    EXPECT_EQ(habr_endpoints(env("http://10.0.0.2:8080//")).base, "http://10.0.0.2:8080");
    EXPECT_EQ(habr_endpoints(env("")).base, "");
    EXPECT_EQ(habr_endpoints(env("\xc3")).base, "http://127.0.0.1:3000");
}

TEST(HabrAnswer, ItemsAreNormalisedAndUnreadableOnesDropped) {
    // "arg" is the query the caller sent; it is used only when the answer has no readable query of
    // its own, as the shapes below show.
    const auto result = read_habr_answer(core::Json::parse(fixture("habr.json")), "arg");
    EXPECT_EQ(result.query, "rust async");
    EXPECT_EQ(result.total, 0u);  // never counted from the items
    const std::vector<HabrItem> expected = {
        {"Async in Rust", "https://habr.com/ru/articles/1/", "alice", "2024-05-01T10:00:00.000Z",
         "Tokio and friends"},
        {"No author", "https://habr.com/ru/articles/2/", "", "2024-05-02", ""},
        {"", "", "", "", ""},
        {"", "", "", "", ""},
    };
    EXPECT_EQ(result.items, expected);

    // A field of the wrong type falls back to its default instead of failing the answer. A total
    // beyond 32 bits keeps its low bits: 4294967298 is 4294967296 + 2 and reads as 2. An empty
    // object in the list still counts as an item.
    const std::tuple<std::string_view, std::string, std::uint32_t, std::size_t> shapes[] = {
        {R"({"total":12,"query":5,"items":{}})", "arg", 12, 0},
        {R"({"total":-1,"items":[{}]})", "arg", 0, 1},
        {R"({"total":1.5})", "arg", 0, 0},
        {R"({"total":4294967298})", "arg", 2, 0},
        {R"([1,2])", "arg", 0, 0},
    };
    for (const auto& [json, query, total, items] : shapes) {
        const auto shaped = read_habr_answer(core::Json::parse(json), "arg");
        EXPECT_EQ(shaped.query, query) << json;
        EXPECT_EQ(shaped.total, total) << json;
        EXPECT_EQ(shaped.items.size(), items) << json;
    }
}

TEST(SearchHabr, AgainstTheCompanion) {
    LoopbackServer companion;
    companion.answer("/api/search", 200, fixture("habr.json"), "application/json");
    companion.start();
    // The extra slash must not show up in the recorded target, which starts with a single one.
    auto result = search_habr("rust async", std::nullopt, {companion.base() + "/"});
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->offline);
    EXPECT_EQ(result->items.size(), 4u);
    EXPECT_EQ(companion.targets().back(), "/api/search?q=rust%20async&limit=15");
    EXPECT_EQ(
        to_json(*result)["items"][1].dump(),
        R"({"title":"No author","url":"https://habr.com/ru/articles/2/","author":"","time":"2024-05-02","snippet":""})");
}

TEST(SearchHabr, OfflineErrorStatusAndBrokenAnswers) {
    LoopbackServer companion;
    companion.answer("/api/search", 200, "<html>not json</html>");
    companion.start();

    // A reply with status 200 that is not JSON is a real error, unlike an error status or a
    // refused connection, which come back as a value marked offline.
    const auto broken = search_habr("q", 3, {companion.base()});
    ASSERT_FALSE(broken.has_value());
    EXPECT_THAT(broken.error(), HasSubstr("parse error"));

    LoopbackServer hostile;
    hostile.answer("/api/search", 200,
                   R"({"items":)" + std::string(100'000, '[') + std::string(100'000, ']') + R"(,"total":1})",
                   "application/json");
    hostile.start();
    // The body is well-formed JSON with 100,000 nested arrays. The depth limit has to stop it with
    // an error, since parsing it recursively could exhaust the stack.
    const auto deep = search_habr("q", 3, {hostile.base()});
    ASSERT_FALSE(deep.has_value());
    EXPECT_EQ(deep.error(), "zeze-ridudo answer: JSON nested deeper than 256 levels");

    // No route is registered under this prefix, so the server itself answers 404.
    const auto wrong_base = search_habr("q", 3, {companion.base() + "/nowhere"});
    ASSERT_TRUE(wrong_base.has_value());
    EXPECT_EQ(
        to_json(*wrong_base).dump(),
        R"({"query":"q","total":0,"items":[],"offline":true,"error":"zeze-ridudo returned 404 Not Found"})");

    const auto offline = search_habr("q", std::nullopt, {test::closed_base()});
    ASSERT_TRUE(offline.has_value());
    EXPECT_TRUE(offline->offline);
    EXPECT_EQ(offline->query, "q");
    // Only the prefix and the hint at the end are fixed; the transport's own message stands
    // between them.
    EXPECT_THAT(*offline->error, StartsWith("zeze-ridudo offline: "));
    EXPECT_THAT(
        *offline->error,
        HasSubstr(". Запусти: cd ../zeze-ridudo && npm run dev. Или задай HABR_SEARCH_URL=http://host:port"));

    // An empty base, which the environment can produce, ends as an offline answer and not as an
    // error.
    const auto empty_base = search_habr("q", std::nullopt, {""});
    ASSERT_TRUE(empty_base.has_value());
    EXPECT_TRUE(empty_base->offline);
}

}  // namespace
}  // namespace tarvik::knowledge
