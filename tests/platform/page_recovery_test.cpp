#include "platform/page_recovery.hpp"

#include <gtest/gtest.h>

namespace tarvik::platform {
namespace {

using Next = PageCrashes::Next;

// Three crashes in a minute are each answered with a reload, the fourth shows the text; crashes that
// lie a minute apart never add up.
TEST(PageCrashes, ReloadsUntilTheFourthCrashWithinAMinute) {
    PageCrashes burst;
    EXPECT_EQ(burst.crashed(0), Next::Reload);
    EXPECT_EQ(burst.crashed(1'000), Next::Reload);
    EXPECT_EQ(burst.crashed(59'000), Next::Reload);
    EXPECT_EQ(burst.crashed(59'999), Next::ShowFallback);

    PageCrashes spread;
    for (std::int64_t at = 0; at < 10 * 60'000; at += 20'000) {
        EXPECT_EQ(spread.crashed(at), Next::Reload) << at;
    }
}

}  // namespace
}  // namespace tarvik::platform
