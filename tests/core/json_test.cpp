/*
 * Feeds small documents to the strict and lenient JSON readers and checks what each refuses, with
 * errors given as text, then checks how values are printed. Parsing and printing meet in the
 * key-order test, where a document must come back exactly as it was written.
 */
#include <gtest/gtest.h>

#include "core/json.hpp"

namespace tarvik::core {
namespace {

TEST(ParseJsonStrict, RefusesDuplicateKeysAtAnyDepth) {
    EXPECT_TRUE(parse_json_strict(R"({"a":1,"b":2})").has_value());
    // The same name in an outer and an inner object, or in two array elements, is no duplicate:
    // keys are compared within one object.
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
    // A lone 0xFF byte is not UTF-8, so the strict reader refuses it even inside a string.
    EXPECT_FALSE(parse_json_strict("\"\xFF\"").has_value());
}

TEST(ParseJsonStrict, KeepsKeyOrder) {
    const auto parsed = parse_json_strict(R"({"z":1,"a":2})");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(dump_compact(*parsed), R"({"z":1,"a":2})");
}

// Repeats the opening text and then the closing text; nested(2, "[", "]") gives "[[]]".
std::string nested(int levels, std::string_view open, std::string_view close) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += open;
    }
    for (int i = 0; i < levels; ++i) {
        text += close;
    }
    return text;
}

// A document nested far beyond any real one is refused while it is read, by both readers, so no copy
// or print of it can recurse off the stack; one level less than the limit still reads.
TEST(ParseJson, RefusesDocumentsNestedDeeperThanTheLimit) {
    using Reader = std::expected<Json, std::string> (*)(std::string_view);
    // Both readers share one signature, so the same depth checks run through a function pointer.
    for (const Reader read : {Reader{parse_json_strict}, Reader{parse_json_lenient}}) {
        const std::string deep = R"({"items":)" + nested(100'000, "[", "]") + R"(,"total":1})";
        const auto refused = read(deep);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), kJsonTooDeep);
        EXPECT_FALSE(read(nested(kMaxJsonDepth + 1, R"({"a":)", "}")).has_value());

        const auto deepest = read(nested(kMaxJsonDepth, "[", "]"));
        ASSERT_TRUE(deepest.has_value());
        // Copying and comparing walk the whole depth, which shows that a document at the limit can
        // be handled after reading.
        const Json copy = *deepest;
        EXPECT_EQ(copy, *deepest);
    }
    // The lenient reader takes the duplicate key that the strict one refuses.
    EXPECT_TRUE(parse_json_lenient(R"({"k":1,"k":2})").has_value());
}

TEST(Dump, ReplacesIllFormedUtf8AndPrettyPrintsWithTwoSpaces) {
    Json value;
    value["k"] = std::string("a\xFF");
    // Printing must not fail on a bad byte; 0xFF becomes U+FFFD.
    EXPECT_EQ(dump_compact(value), "{\"k\":\"a\uFFFD\"}");
    EXPECT_EQ(dump_pretty(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
}

TEST(Float32Json, WritesTheFloatsShortestDigits) {
    // Widened to double, this float would print as 0.3333333432674408; eight digits are enough to
    // identify it as a float.
    EXPECT_EQ(dump_compact(float32_json(1.0F / 3.0F)), "0.33333334");
    EXPECT_EQ(dump_compact(float32_json(2.5F)), "2.5");
    EXPECT_EQ(dump_compact(float32_json(0.0F)), "0.0");
}

}  // namespace
}  // namespace tarvik::core
