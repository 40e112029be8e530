// What both web-view hosts share: which addresses are our page's, how its files are served, the form of
// the page's calls and of the answers over WebView2's one-way channel, and the events held back until
// the page has loaded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/bridge_protocol.hpp"
#include "platform/web_page.hpp"

namespace tarvik::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(WebPage, OnlyTheAppOriginIsOurPageAndItsPathLosesQueryAndFragment) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"app://localhost/index.html", "/index.html"},
        {"app://localhost/", "/"},
        {"app://localhost/assets/main-1a2b.js?v=3#top", "/assets/main-1a2b.js"},
        {"app://localhost.evil.example/index.html", std::nullopt},
        {"app://localhostx/index.html", std::nullopt},
        {"https://app.localhost/index.html", std::nullopt},
        {"APP://localhost/index.html", std::nullopt},
        {"about:blank", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [uri, path] : cases) {
        EXPECT_EQ(page_asset_path(uri), path) << uri;
        // Both functions must draw the same line: an address counts as the page exactly when it
        // yields an asset path.
        EXPECT_EQ(is_page_address(uri), path.has_value()) << uri;
    }
}

TEST(WebPage, OrdinaryAddressesOpenOutsideAndNothingElse) {
    // Web, mail and telephone addresses go to the desktop. The second list must stay refused,
    // since a link in the page could otherwise open local files, run script or bring up system
    // settings.
    for (const char* uri : {"https://example.com/x", "http://localhost:11434/", "mailto:a@b.c", "tel:+100"}) {
        EXPECT_TRUE(opens_outside(uri)) << uri;
    }
    for (const char* uri : {"app://localhost/index.html", "file:///etc/passwd", "javascript:alert(1)",
                            "data:text/html,x", "ms-settings:privacy"}) {
        EXPECT_FALSE(opens_outside(uri)) << uri;
    }
}

TEST(WebPage, ServedFilesCarryTheirTypeThePolicyAndNoSniffing) {
    const Asset asset{.body = "<!doctype html>", .mime_type = "text/html"};
    // ElementsAre fixes the number and the order of the headers, so adding one means changing this
    // list too.
    EXPECT_THAT(
        asset_headers(asset, "default-src 'self'"),
        ElementsAre(Pair("Content-Type", "text/html"), Pair("Content-Security-Policy", "default-src 'self'"),
                    Pair("X-Content-Type-Options", "nosniff")));
}

TEST(BridgeProtocol, CallsNeedACommandAndAnObjectOfArguments) {
    // The id is kept as the JSON value it came as, which lets bridge_answer put it back into the
    // answer unchanged.
    auto full =
        parse_bridge_call(core::Json::parse(R"({"command":"file_info","args":{"path":"/x"},"id":7})"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->command, "file_info");
    EXPECT_EQ(full->args, core::Json::parse(R"({"path":"/x"})"));
    EXPECT_EQ(full->id, core::Json(7));

    // Left-out arguments become an empty object, so a command can look up keys without a check for
    // null. A left-out id stays empty rather than turning into a JSON null.
    auto bare = parse_bridge_call(core::Json::parse(R"({"command":"frame_painted"})"));
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->args, core::Json::object());
    EXPECT_FALSE(bare->id.has_value());

    // Arguments may be absent, but once present they must be an object; an array or a string is
    // refused. The command must be there and be a string. Each bad form gives the same error text.
    for (const char* bad : {R"(null)", R"("cmd_show")", R"({"args":{}})", R"({"command":3})",
                            R"({"command":"x","args":[1]})", R"({"command":"x","args":"a"})"}) {
        auto refused = parse_bridge_call(core::Json::parse(bad));
        ASSERT_FALSE(refused.has_value()) << bad;
        EXPECT_EQ(refused.error(), "a call needs the form {command, args}");
    }
}

TEST(BridgeProtocol, TheHostAnswersDragAndFirstFrameItself) {
    // None marks a command the host does not handle itself, such as cmd_toggle here.
    EXPECT_EQ(host_command("start_drag"), HostCommand::StartDrag);
    EXPECT_EQ(host_command("frame_painted"), HostCommand::FramePainted);
    EXPECT_EQ(host_command("cmd_toggle"), HostCommand::None);
}

TEST(BridgeProtocol, NumberedAnswersCarryTheResultOrTheErrorText) {
    EXPECT_EQ(core::dump_compact(bridge_answer(core::Json(3), core::Json::parse(R"({"hits":[]})"))),
              R"({"id":3,"result":{"hits":[]}})");
    // A null result still writes its key. The page can thus tell success from failure by which of
    // result and error is present, not by the value.
    EXPECT_EQ(core::dump_compact(bridge_answer(core::Json(4), core::Json(nullptr))),
              R"({"id":4,"result":null})");
    EXPECT_EQ(core::dump_compact(bridge_answer(core::Json(5), std::unexpected("read /x: \"denied\""))),
              R"({"id":5,"error":"read /x: \"denied\""})");
}

TEST(BridgeProtocol, EventsBecomeScriptsWithTheirNameAndPayloadAsJson) {
    // The leading test of window.__tarvik turns the script into a no-op where that object is
    // missing. The payload goes in as a JSON literal, so its double quotes are escaped and cannot
    // end the argument early, while the apostrophe and the closing tag pass through as they are.
    EXPECT_EQ(emit_script("ollama-failed", core::Json("it's </script> \"bad\"")),
              R"(window.__tarvik && window.__tarvik.emit("ollama-failed", "it's </script> \"bad\""))");
    EXPECT_EQ(emit_script("tray-open-settings", core::Json(nullptr)),
              R"(window.__tarvik && window.__tarvik.emit("tray-open-settings", null))");
}

TEST(BridgeProtocol, EventsWaitForThePageAndThenGoInOrder) {
    std::vector<std::string> ran;
    // The queue hands scripts to this callback, which writes to ran by reference, so ran is
    // declared first and outlives the queue. Scripts one and two are held until page_loaded();
    // three then runs straight away.
    PageScriptQueue queue([&](const std::string& script) { ran.push_back(script); });
    queue.send("one");
    queue.send("two");
    EXPECT_TRUE(ran.empty());
    EXPECT_FALSE(queue.loaded());
    queue.page_loaded();
    queue.send("three");
    queue.page_loaded();  // a later load (a reload) replays nothing
    EXPECT_THAT(ran, ElementsAre("one", "two", "three"));
}

}  // namespace
}  // namespace tarvik::platform
