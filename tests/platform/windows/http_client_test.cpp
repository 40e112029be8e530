/*
 * Sends real requests through http_send to a small server on the loopback address and checks what
 * comes back. Each test starts a server with route as its handler and builds its URLs from that
 * server. The routes answer in a way that shows what arrived, so one exchange proves both the
 * request and the reply. An HTTP status such as 404 or 415 is still a value; an error means that
 * no whole answer came or the request was refused beforehand.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "core/http_client.hpp"
#include "loopback_http_server.hpp"

namespace tarvik::core {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// The routes of the tests: an echo of the Accept header, an echo of a JSON body, a redirect, and an
// answer that trickles in four bytes at a time.
void route(const test::LoopbackRequest& request, const test::LoopbackHttpServer::Send& send) {
    if (request.target == "/tags") {
        // 8 is the length of "Accept: ": the value runs from there to the line's end,
        // application/json being 16 characters. The request has to carry the header.
        const auto at = request.headers.find("Accept: ");
        send(test::http_answer(200, "",
                               request.headers.substr(at + 8, request.headers.find("\r\n", at) - at - 8)));
    } else if (request.target == "/echo" && request.method == "POST") {
        const bool json = request.headers.find("Content-Type: application/json") != std::string::npos;
        // Answers 415 without the JSON content type, so a 200 proves that the header was sent.
        send(test::http_answer(json ? 200 : 415, "", request.body));
    } else if (request.target == "/old") {
        send(test::http_answer(302, "Location: /new\r\n", ""));
    } else if (request.target == "/new") {
        send(test::http_answer(200, "", "here"));
    } else if (request.target == "/slow") {
        // Forty bytes are promised and come as ten pieces 150 ms apart, 1.5 seconds in all.
        send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 40\r\n\r\n");
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(150ms);
            send("abcd");
        }
    } else {
        send(test::http_answer(404, "", ""));
    }
}

TEST(WinHttpSend, GetAndPostCarryHeadersAndBodiesAndAnyStatusIsAnAnswer) {
    test::LoopbackHttpServer server(route);
    // In order: method, URL, headers, body, time limit, whether redirects are followed.
    const auto tags = http_send({"GET", server.url("/tags"), {{"Accept", "application/json"}}, {}, 2s, true});
    ASSERT_TRUE(tags.has_value()) << tags.error().message;
    EXPECT_EQ(tags->status, 200);
    EXPECT_EQ(tags->body, "application/json");
    EXPECT_EQ(tags->final_url, server.url("/tags"));

    const std::string body = "{\"prompt\":\"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\"}";
    const auto echoed =
        http_send({"POST", server.url("/echo"), {{"Content-Type", "application/json"}}, body, 2s, true});
    ASSERT_TRUE(echoed.has_value()) << echoed.error().message;
    EXPECT_EQ(echoed->status, 200);
    EXPECT_EQ(echoed->body, body);

    const auto unsupported = http_send({"POST", server.url("/echo"), {}, "x", 2s, true});
    ASSERT_TRUE(unsupported.has_value()) << unsupported.error().message;
    EXPECT_EQ(unsupported->status, 415);
    const auto missing = http_send({"GET", server.url("/nothing"), {}, {}, 2s, true});
    ASSERT_TRUE(missing.has_value()) << missing.error().message;
    EXPECT_EQ(missing->status, 404);
}

TEST(WinHttpSend, FollowsRedirectsOnlyWhenAsked) {
    test::LoopbackHttpServer server(route);
    // Wine follows a Location relative to the folder to a wrong path, so only a rooted one is tried here.
    const auto followed = http_send({"GET", server.url("/old"), {}, {}, 2s, true});
    ASSERT_TRUE(followed.has_value()) << followed.error().message;
    EXPECT_EQ(followed->body, "here");
    EXPECT_EQ(followed->final_url, server.url("/new"));

    const auto kept = http_send({"GET", server.url("/old"), {}, {}, 2s, false});
    ASSERT_TRUE(kept.has_value()) << kept.error().message;
    EXPECT_EQ(kept->status, 302);
}

TEST(WinHttpSend, TransportFailuresAreErrors) {
    std::string closed_url;
    {
        // Gives a port that was just in use; when the block ends the server is gone and the URL
        // leads nowhere.
        test::LoopbackHttpServer server(route);
        closed_url = server.url("/tags");
    }
    const auto refused = http_send({"GET", closed_url, {}, {}, 2s, true});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().stage, HttpError::Stage::Transport);
    // Without the first letter, so either case of it matches.
    EXPECT_THAT(refused.error().message, HasSubstr("onnect"));

    // The limit covers the whole exchange, so a body that trickles in too slowly fails too.
    test::LoopbackHttpServer slow(route);
    // Each gap of 150 ms is shorter than the limit, so a timeout applied to single reads wouldn't
    // fire.
    const auto timed_out = http_send({"GET", slow.url("/slow"), {}, {}, 500ms, true});
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_THAT(timed_out.error().message, HasSubstr("imed out"));

    EXPECT_FALSE(http_send({"GET", "ftp://127.0.0.1/", {}, {}, 1s, true}).has_value());
    const auto method = http_send({"PUT", closed_url, {}, {}, 1s, true});
    ASSERT_FALSE(method.has_value());
    // PUT to the closed address ends in Setup, not Transport, so the method is refused before any
    // connection is tried.
    EXPECT_EQ(method.error().stage, HttpError::Stage::Setup);
}

}  // namespace
}  // namespace tarvik::core
