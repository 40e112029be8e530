/*
 * Sends real requests with http_send to servers on the loopback interface and checks the line
 * between answers and errors: any HTTP status is a value, while a refused connection, a timeout or
 * an unsupported scheme is an HttpError. The model server double serves the ordinary and slow
 * cases and records what it received; a small httplib server supplies the redirect. status_text is
 * checked by itself against a table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "core/http_client.hpp"
#include "core/json.hpp"
#include "support/model_server_double/model_server_double.hpp"

namespace tarvik::core {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

TEST(StatusText, RegisteredPhrasesAndThePlaceholder) {
    // The last two codes have no registered phrase; they keep their number and get the
    // placeholder.
    const std::pair<int, std::string_view> cases[] = {{200, "200 OK"},
                                                      {203, "203 Non-Authoritative Information"},
                                                      {404, "404 Not Found"},
                                                      {429, "429 Too Many Requests"},
                                                      {511, "511 Network Authentication Required"},
                                                      {299, "299 <unknown status code>"},
                                                      {599, "599 <unknown status code>"}};
    for (auto [status, text] : cases) {
        EXPECT_EQ(status_text(status), text);
    }
}

TEST(HttpSend, GetAndPostAgainstTheModelServerDouble) {
    test::ModelServerDouble server;
    server.start();

    // The request fields are, in order, method, address, headers, body, time limit and whether to
    // follow redirects.
    const auto tags =
        http_send({"GET", server.base_url() + "/api/tags", {{"Accept", "application/json"}}, {}, 2s, true});
    ASSERT_TRUE(tags.has_value()) << tags.error().message;
    EXPECT_EQ(tags->status, 200);
    EXPECT_THAT(tags->body, HasSubstr("gemma3:4b"));

    // The Cyrillic prompt makes the byte-for-byte comparison below cover text outside ASCII.
    const std::string body = R"({"model":"gemma3:4b","prompt":"привет","stream":false})";
    const auto generated = http_send({"POST",
                                      server.base_url() + "/api/generate",
                                      {{"Content-Type", "application/json"}},
                                      body,
                                      2s,
                                      true});
    ASSERT_TRUE(generated.has_value());
    EXPECT_EQ(generated->status, 200);
    // The newest request is the last one recorded; its header is found by a lower-case name
    // although it was sent as Content-Type.
    const auto last = server.requests().back();
    EXPECT_EQ(last.body, body);
    EXPECT_EQ(last.header("content-type"), "application/json");

    const auto missing = http_send(
        {"POST", server.base_url() + "/api/generate", {}, R"({"model":"nope","stream":false})", 2s, true});
    ASSERT_TRUE(missing.has_value());  // an error status is still an answer
    EXPECT_EQ(missing->status, 404);
}

TEST(HttpSend, TransportFailuresAreErrors) {
    test::ModelServerDouble server;
    server.start();
    // The address has to be read while the server runs; once it stops, nothing listens on that
    // port and the connection is refused.
    const std::string refused_url = server.base_url() + "/api/tags";
    server.stop();
    const auto refused = http_send({"GET", refused_url, {}, {}, 2s, true});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().stage, HttpError::Stage::Transport);
    // Leaving out the first letter lets the check match both "Connect" and "connect"; the timeout
    // check below does the same.
    EXPECT_THAT(refused.error().message, HasSubstr("onnect"));

    test::ModelServerDoubleOptions slow;
    // A 400 ms pause between four-byte chunks is longer than the request's 300 ms limit, so the
    // answer cannot arrive in time.
    slow.chunk_bytes = 4;
    slow.chunk_delay = 400ms;
    test::ModelServerDouble slow_server(slow);
    slow_server.start();
    const auto timed_out = http_send({"POST",
                                      slow_server.base_url() + "/api/generate",
                                      {},
                                      R"({"model":"gemma3:4b","prompt":"x"})",
                                      300ms,
                                      true});
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_THAT(timed_out.error().message, HasSubstr("imed out"));

    // The client does not speak this scheme, so it must answer with an error although the address
    // is well formed.
    const auto scheme = http_send({"GET", "ftp://127.0.0.1/", {}, {}, 1s, true});
    ASSERT_FALSE(scheme.has_value());
}

TEST(HttpSend, FollowsRedirectsAndReportsTheFinalAddress) {
    httplib::Server server;
    server.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
    server.Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("here", "text/plain");
    });
    server.set_tcp_nodelay(true);
    // Binding first yields a free port chosen by the system, so the test needs no fixed one;
    // accepting connections then blocks, hence the separate thread.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&] { server.listen_after_bind(); });
    // Requests and the later stop must not overtake the listener's start.
    while (!server.is_running()) {
        std::this_thread::sleep_for(1ms);
    }

    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    const auto followed = http_send({"GET", base + "/old", {}, {}, 2s, true});
    ASSERT_TRUE(followed.has_value());
    EXPECT_EQ(followed->body, "here");
    // The final address is the redirect's target made absolute, not the one that was asked for.
    EXPECT_EQ(followed->final_url, base + "/new");

    // With following switched off the redirect itself is the answer, and it still counts as a
    // value.
    const auto kept = http_send({"GET", base + "/old", {}, {}, 2s, false});
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->status, 302);

    // The listener thread returns only after the server stops, so joining first would wait
    // forever.
    server.stop();
    listener.join();
}

}  // namespace
}  // namespace tarvik::core
