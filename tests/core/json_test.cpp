#include <gtest/gtest.h>

#include "core/json.hpp"

namespace tarvik::core {
namespace {

TEST(ParseJsonStrict, RefusesDuplicateKeysAtAnyDepth) {
    EXPECT_TRUE(parse_json_strict(R"({"a":1,"b":2})").has_value());
    EXPECT_TRUE(parse_json_strict(R"({"a":1,"b":{"a":2}})").has_value());
    EXPECT_TRUE(parse_json_strict(R"([{"a":1},{"a":2}])").has_value());

    const auto top = parse_json_strict(R"({"id":"x","id":"y"})");
    ASSERT_FALSE(top.has_value());
    EXPECT_EQ(top.error(), "duplicate key \"id\"");
    EXPECT_FALSE(parse_json_strict(R"({"o":{"k":1,"k":2}})").has_value());
}

TEST(ParseJsonStrict, ReportsSyntaxErrorsAsText) {
    const auto broken = parse_json_strict(R"({"a":)");
    ASSERT_FALSE(broken.has_value());
    EXPECT_NE(broken.error().find("parse error"), std::string::npos);
    EXPECT_FALSE(parse_json_strict("\"\xFF\"").has_value());
}

TEST(ParseJsonStrict, KeepsKeyOrder) {
    const auto parsed = parse_json_strict(R"({"z":1,"a":2})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(dump_compact(*parsed), R"({"z":1,"a":2})");
}

TEST(Dump, ReplacesIllFormedUtf8AndPrettyPrintsWithTwoSpaces) {
    Json value;
    value["k"] = std::string("a\xFF");
    EXPECT_EQ(dump_compact(value), "{\"k\":\"a\uFFFD\"}");
    EXPECT_EQ(dump_pretty(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
}

TEST(Float32Json, WritesTheFloatsShortestDigits) {
    EXPECT_EQ(dump_compact(float32_json(1.0F / 3.0F)), "0.33333334");
    EXPECT_EQ(dump_compact(float32_json(2.5F)), "2.5");
    EXPECT_EQ(dump_compact(float32_json(0.0F)), "0.0");
}

}  // namespace
}  // namespace tarvik::core
