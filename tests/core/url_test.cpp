/*
 * Compares percent_encode with exact expected text for plain ASCII, reserved characters, UTF-8 and
 * raw bytes.
 */
#include <gtest/gtest.h>

#include "core/url.hpp"

namespace tarvik::core {
namespace {

TEST(PercentEncode, KeepsOnlyUnreservedAsciiAndWritesUpperCaseHex) {
    // Length 2 is spelled out because a view of the bare literal would stop at its NUL.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"a+b&c=d#e/f?g%h", "a%2Bb%26c%3Dd%23e%2Ff%3Fg%25h"},
        {"ёж", "%D1%91%D0%B6"},
        {std::string_view("\0\xff", 2), "%00%FF"},
        {"", ""},
    };
    for (const auto& [text, encoded] : cases) {
        EXPECT_EQ(percent_encode(text), encoded);
    }
}

}  // namespace
}  // namespace tarvik::core
