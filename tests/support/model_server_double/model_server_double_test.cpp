/*
 * Exercises the model server double from outside, over real HTTP through libcurl, so status codes,
 * headers, chunk framing and broken connections are checked as a client would meet them. The
 * fixture starts a server on a free loopback port. The tests send requests through fetch() or its
 * wrappers get() and post(), then split the body with the SSE, NDJSON or chunk helpers before they
 * compare it. Some tests also read back what the server recorded, or swap its options while it
 * runs. The last four tests leave the fixture aside: two call the option parsing directly and two
 * run the built executable as a child process.
 */
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/model_server_double/background_process.hpp"
#include "support/model_server_double/double_config.hpp"
#include "support/model_server_double/model_server_double.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::test {
namespace {

using nlohmann::json;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;

// The transport outcome and the HTTP status are separate because they can disagree: a stream cut
// off midway has status 200 and a code other than CURLE_OK. Without a response, status stays 0.
struct HttpResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers;  // raw header block, lower-cased names kept as sent
    std::string body;
};

// Callers fill this aggregate by position, as in {"DELETE", url, body, headers, false}, so the
// order of the fields is part of its contract. url and body are both strings, so swapping them
// would still compile.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::string body;
    std::vector<std::string> headers;
    // Keep the chunked framing in the body, to see the server's individual writes.
    bool raw_chunks = false;
};

// A libcurl callback used for both body and header data; target is the std::string to grow. It
// must return the full byte count, because libcurl takes any other number as a write error and
// aborts the transfer. Data may come in many calls, so it appends and never assigns.
size_t append_to(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Performs one blocking request on its own curl handle, so no connection or option carries over
// from one call to the next. It asserts nothing itself: a failed transfer comes back in code,
// which lets a test expect the failure.
HttpResult fetch(const HttpRequest& request) {
    HttpResult result;
    CURL* curl = curl_easy_init();
    // An empty list is a null pointer: curl_slist_append creates the list from it on the first
    // header, and with no headers curl just sends its own defaults. Each string is copied into the
    // list.
    curl_slist* headers = nullptr;
    for (const std::string& h : request.headers) {
        headers = curl_slist_append(headers, h.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    // The "*" turns proxies off for every host. Without it, an http_proxy variable in the
    // environment could send these loopback requests to a proxy instead of the double.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // This replaces only the method word in the request line; how curl sends a body or waits for
    // one is decided by the options below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // A HEAD response may announce a Content-Length but carries no body. With the method word
    // alone curl would wait for those bytes, so NOBODY tells it to stop after the headers.
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    }
    // A POST takes this branch even with an empty body, so it still goes out as a proper POST of
    // length 0, which the "pull without a body" case needs. Other methods send a body only when
    // there is one, as DELETE does. libcurl keeps the pointer without copying, so request.body
    // must stay unchanged until the transfer ends.
    if (request.method == "POST" || !request.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_to);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_to);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    // With decoding off, the hexadecimal size lines of the chunks stay in the body, where
    // chunk_sizes() reads them; otherwise curl strips them.
    curl_easy_setopt(curl, CURLOPT_HTTP_TRANSFER_DECODING, request.raw_chunks ? 0L : 1L);
    // A server that never finishes its answer ends the request with an error code after 60 seconds
    // instead of hanging the test program.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // The handle refers to this list during the transfer, so it can be freed only after
    // curl_easy_perform has returned.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

HttpResult get(const std::string& url, std::vector<std::string> headers = {}) {
    return fetch({"GET", url, "", std::move(headers), false});
}

// Serializes a json value, so it can send only well-formed JSON; tests that need a broken or empty
// body call fetch() directly. The content type is added after the caller's headers, so callers
// pass just the extra ones, such as Origin.
HttpResult post(const std::string& url, const json& body, std::vector<std::string> headers = {}) {
    headers.push_back("Content-Type: application/json");
    return fetch({"POST", url, body.dump(), std::move(headers), false});
}

// The value of a response header, matched case-insensitively; every occurrence joined by ", ".
std::string header_value(const std::string& block, const std::string& name) {
    // The colon belongs to the search text, so a longer header name that merely starts with this
    // one does not match.
    std::string wanted = name + ":";
    std::string lower_block = block;
    for (char& c : lower_block) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (char& c : wanted) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string values;
    // Lower-casing works byte by byte and keeps the length, so a position found in lower_block is
    // valid in block, from which the value is copied with its case intact.
    for (std::size_t at = lower_block.find(wanted); at != std::string::npos;
         at = lower_block.find(wanted, at + 1)) {
        // A match counts only at the start of a line. Looking for "Origin", for example, also hits
        // the end of "Access-Control-Allow-Origin:", where the byte before is '-' and not a
        // newline.
        if (at != 0 && block[at - 1] != '\n') {
            continue;
        }
        const std::size_t start = block.find_first_not_of(' ', at + wanted.size());
        const std::size_t end = block.find("\r\n", start);
        values += (values.empty() ? "" : ", ") + block.substr(start, end - start);
    }
    return values;
}

// The payloads of the server-sent events of a body: "data:" lines of events ended by a blank line.
std::vector<std::string> sse_payloads(const std::string& body) {
    // For "data: a\n\ndata: b\n\n" the first event ends at 7 and start moves to 9, the second ends
    // at 16 and start moves to 18, the size of the body. The result is "a" and "b", each without
    // the six bytes of "data: ".
    std::vector<std::string> payloads;
    std::size_t start = 0;
    for (std::size_t end = body.find("\n\n"); end != std::string::npos; end = body.find("\n\n", start)) {
        const std::string event = body.substr(start, end - start);
        EXPECT_TRUE(event.starts_with("data: ")) << event;
        payloads.push_back(event.substr(6));
        start = end + 2;
    }
    EXPECT_EQ(start, body.size()) << "an event without its blank line at the end";
    return payloads;
}

// Parses one JSON value per line. A newline inside a JSON string is written as an escape, so a raw
// one can only separate lines. A malformed line makes json::parse throw, which fails the test.
std::vector<json> ndjson_lines(const std::string& body) {
    std::vector<json> lines;
    std::size_t start = 0;
    for (std::size_t end = body.find('\n'); end != std::string::npos; end = body.find('\n', start)) {
        lines.push_back(json::parse(body.substr(start, end - start)));
        start = end + 1;
    }
    // Bytes after the last newline would be an unfinished line; they are reported here instead of
    // being dropped silently.
    EXPECT_EQ(start, body.size());
    return lines;
}

// The sizes of the chunks of a chunked body, in order, without the closing zero chunk.
std::vector<std::size_t> chunk_sizes(const std::string& raw, std::string* payload) {
    // For "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, so five bytes are taken from position
    // 3 and the next size line is at 1 + 2 + 5 + 2 = 10, where the zero ends the loop. The data is
    // appended to payload, so the caller passes an empty string.
    std::vector<std::size_t> sizes;
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t line_end = raw.find("\r\n", at);
        // Chunk sizes are hexadecimal, so "1a" means 26 bytes; hence the base of 16.
        const std::size_t size = std::stoul(raw.substr(at, line_end - at), nullptr, 16);
        if (size == 0) {
            break;
        }
        sizes.push_back(size);
        payload->append(raw, line_end + 2, size);
        at = line_end + 2 + size + 2;
    }
    return sizes;
}

// Options with a few fields changed; g++ 12 warns about designated initializers that leave fields out.
ModelServerDoubleOptions with(const std::function<void(ModelServerDoubleOptions&)>& change) {
    // The change is applied to fresh defaults, not to the options a server already has. When the
    // result goes to set_options(), every field the lambda leaves out falls back to its default.
    ModelServerDoubleOptions options;
    change(options);
    return options;
}

// Holds one server per test. The server_ pointer is null until start() is called, so url() and
// server_ may be used only after that.
class ModelServerDoubleTest : public ::testing::Test {
  protected:
    void start(ModelServerDoubleOptions options = {}) {
        // Calling start() again within a test destroys the previous server here, before the new
        // one binds. The port may change, so URLs built earlier must not be reused.
        server_ = std::make_unique<ModelServerDouble>(std::move(options));
        server_->start();
    }
    std::string url(const std::string& path) const { return server_->base_url() + path; }

    std::unique_ptr<ModelServerDouble> server_;
};

TEST_F(ModelServerDoubleTest, AnswersTheProbesOfTheStockServer) {
    start(with([&](ModelServerDoubleOptions& o) { o.models = {"gemma3:4b", "llava:7b"}; }));

    const HttpResult tags = get(url("/api/tags"), {"Accept: application/json"});
    ASSERT_EQ(tags.status, 200);
    EXPECT_THAT(header_value(tags.headers, "Content-Type"), HasSubstr("application/json"));
    const json models = json::parse(tags.body).at("models");
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0]["name"], "gemma3:4b");
    EXPECT_EQ(models[1]["name"], "llava:7b");
    // These checks cover the fields every listed model carries. For the digest only the length is
    // checked: 64 characters, as a SHA-256 has in hexadecimal, so there is no room for a "sha256:"
    // prefix here.
    for (const json& m : models) {
        EXPECT_EQ(m["model"], m["name"]);
        EXPECT_TRUE(m["size"].is_number_unsigned());
        EXPECT_TRUE(m["modified_at"].is_string());
        EXPECT_EQ(m["digest"].get<std::string>().size(), 64u);
        EXPECT_EQ(m["details"]["format"], "gguf");
    }
    // The details follow from the name: "gemma3:4b" gives the family "gemma3" and the parameter
    // size "4B", with the letter in upper case.
    EXPECT_EQ(models[0]["details"]["family"], "gemma3");
    EXPECT_EQ(models[0]["details"]["parameter_size"], "4B");

    const HttpResult root = get(url("/"));
    EXPECT_EQ(root.status, 200);
    EXPECT_EQ(root.body, "Ollama is running");
    const HttpResult head = fetch({"HEAD", url("/"), "", {}, false});
    // CURLE_OK shows that the exchange ended properly without a body; the status alone would not
    // tell.
    EXPECT_EQ(head.code, CURLE_OK);
    EXPECT_EQ(head.status, 200);

    // A path the server does not know gives 404, while a known path asked with the wrong method
    // gives 405.
    EXPECT_EQ(get(url("/api/nothing")).status, 404);
    EXPECT_EQ(get(url("/api/chat")).status, 405);
}

TEST_F(ModelServerDoubleTest, GenerateGivesAWholeAnswerOrStreamsNdjsonByDefault) {
    start(with([&](ModelServerDoubleOptions& o) { o.answer = "Готово: три слова"; }));

    const HttpResult whole = post(
        url("/api/generate"), {{"model", "gemma2:2b"}, {"prompt", "Скажи что-нибудь"}, {"stream", false}});
    ASSERT_EQ(whole.status, 200) << whole.body;
    const json answer = json::parse(whole.body);
    EXPECT_EQ(answer["response"], "Готово: три слова");
    EXPECT_EQ(answer["done"], true);
    EXPECT_EQ(answer["done_reason"], "stop");
    EXPECT_EQ(answer["model"], "gemma2:2b");

    // No "stream" field means a stream, as with the stock server.
    const HttpResult streamed = post(url("/api/generate"), {{"model", "gemma2:2b"}, {"prompt", "ещё"}});
    ASSERT_EQ(streamed.status, 200);
    EXPECT_THAT(header_value(streamed.headers, "Content-Type"), HasSubstr("application/x-ndjson"));
    const std::vector<json> lines = ndjson_lines(streamed.body);
    // At least three lines means the text came in two or more pieces, since the last line is the
    // one marked done.
    ASSERT_GE(lines.size(), 3u);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // With three lines the expected values are false, false, true: "done" marks the last line
        // and no other.
        EXPECT_EQ(lines[i]["done"], i + 1 == lines.size());
        text += lines[i]["response"].get<std::string>();
    }
    EXPECT_EQ(text, "Готово: три слова");
    EXPECT_EQ(lines.back()["done_reason"], "stop");

    const std::vector<RecordedRequest> seen = server_->requests();
    // Requests are recorded before they are answered, so once both responses are here both records
    // must exist, in the order they were sent.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/api/generate");
    EXPECT_EQ(json::parse(seen[0].body)["prompt"], "Скажи что-нибудь");
    // post() sends "Content-Type"; asking in lower case checks that header() ignores case.
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
}

TEST_F(ModelServerDoubleTest, ChatTakesAnImageAndRefusesADataUrlPrefix) {
    start(with([&](ModelServerDoubleOptions& o) { o.answer = "На картинке кот."; }));
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPgPAAEDAQAIicLsAAAAAElFTkSuQmCC";
    // Both requests differ in the image string alone, so the different statuses can only come from
    // the data URL prefix.
    const auto request = [&](const std::string& image) {
        return post(url("/api/chat"),
                    {{"model", "gemma3:4b"},
                     {"stream", false},
                     {"messages", {{{"role", "user"}, {"content", "Что здесь?"}, {"images", {image}}}}}});
    };

    const HttpResult ok = request(png);
    ASSERT_EQ(ok.status, 200) << ok.body;
    const json answer = json::parse(ok.body);
    EXPECT_EQ(answer["message"]["role"], "assistant");
    EXPECT_EQ(answer["message"]["content"], "На картинке кот.");
    EXPECT_EQ(answer["done"], true);

    // The native route takes bare base64 text. The ':' in "data:" is not in the base64 alphabet,
    // so the same picture is refused once it has the prefix.
    const HttpResult prefixed = request("data:image/png;base64," + png);
    EXPECT_EQ(prefixed.status, 400);
    EXPECT_THAT(json::parse(prefixed.body)["error"].get<std::string>(), HasSubstr("illegal base64 data"));
}

TEST_F(ModelServerDoubleTest, EchoAnswersWithTheLastUserMessage) {
    start(with([&](ModelServerDoubleOptions& o) { o.echo = true; }));
    // Two user messages with an assistant message between them tell the last user message apart
    // from the first one and from the text of the other roles.
    const HttpResult chat = post(url("/api/chat"), {{"model", "gemma2:2b"},
                                                    {"stream", false},
                                                    {"messages",
                                                     {{{"role", "system"}, {"content", "Ты Tarvik"}},
                                                      {{"role", "user"}, {"content", "первый"}},
                                                      {{"role", "assistant"}, {"content", "ответ"}},
                                                      {{"role", "user"}, {"content", "второй вопрос"}}}}});
    EXPECT_EQ(json::parse(chat.body)["message"]["content"], "второй вопрос");
}

// The page reads the stream in whatever pieces the network delivers; with writes of a few bytes, events
// and multi-byte characters arrive split, and the text must still come out whole.
TEST_F(ModelServerDoubleTest, StreamedCompletionSplitsWritesButKeepsTheEvents) {
    const std::string text = "Привет 🦙 мир <b>&</b>";
    start(with([&](ModelServerDoubleOptions& o) {
        o.answer = text;
        o.chunk_bytes = 5;
    }));
    // In these initializer lists, braces around pairs that start with a string become a JSON
    // object, and one more pair of braces makes an array of it. With one layer fewer, "messages"
    // would be an object and not a list of one message.
    const json body{{"model", "gemma2:2b"},
                    {"messages", {{{"role", "user"}, {"content", "hi"}}}},
                    {"temperature", 0.7},
                    {"max_tokens", 1024},
                    {"stream", true}};

    // Uses fetch() and not post() because raw_chunks must be true for the single writes to be
    // visible.
    const HttpResult raw = fetch({"POST",
                                  url("/v1/chat/completions"),
                                  body.dump(),
                                  {"Content-Type: application/json", "Authorization: Bearer tarvik-local"},
                                  true});
    ASSERT_EQ(raw.status, 200);
    EXPECT_THAT(header_value(raw.headers, "Content-Type"), HasSubstr("text/event-stream"));
    std::string payload;
    const std::vector<std::size_t> sizes = chunk_sizes(raw.body, &payload);
    ASSERT_GT(sizes.size(), 10u);
    // After each chunk, offset is the position in payload where the next write begins. UTF-8
    // continuation bytes have the form 10xxxxxx: if "П" (D0 9F) is cut in half, the next write
    // starts with 9F, and 9F & C0 is 80. The bounds check covers the last chunk, which has no byte
    // after it.
    std::size_t offset = 0;
    bool split_character = false;
    for (const std::size_t size : sizes) {
        EXPECT_LE(size, 5u);
        offset += size;
        // A continuation byte right after a write boundary: the boundary cut a character in two.
        split_character = split_character || (offset < payload.size() &&
                                              (static_cast<unsigned char>(payload[offset]) & 0xC0) == 0x80);
    }
    EXPECT_TRUE(split_character);

    const std::vector<std::string> payloads = sse_payloads(payload);
    ASSERT_GE(payloads.size(), 3u);
    EXPECT_EQ(payloads.back(), "[DONE]");
    std::string reassembled;
    std::string id;
    // Stops one short of the end because the last payload is the literal [DONE], which is not
    // JSON.
    for (std::size_t i = 0; i + 1 < payloads.size(); ++i) {
        const json chunk = json::parse(payloads[i]);
        EXPECT_EQ(chunk["object"], "chat.completion.chunk");
        EXPECT_EQ(chunk["model"], "gemma2:2b");
        EXPECT_EQ(chunk["system_fingerprint"], "fp_ollama");
        EXPECT_TRUE(chunk["created"].is_number_integer());
        // The first chunk sets the id and the later ones must repeat it, as clients use it to tell
        // which chunks belong to one answer.
        id = id.empty() ? chunk["id"].get<std::string>() : id;
        EXPECT_EQ(chunk["id"], id);
        const json& choice = chunk["choices"].at(0);
        EXPECT_EQ(choice["index"], 0);
        EXPECT_EQ(choice["delta"]["role"], "assistant");
        reassembled += choice["delta"]["content"].get<std::string>();
        // With three payloads, indexes 0 and 1 hold JSON and 2 holds [DONE], so the last chunk is
        // i = 1, where 1 + 2 == 3. Chunks before it must carry an explicit null as their finish
        // reason.
        const bool last = i + 2 == payloads.size();
        EXPECT_EQ(choice["finish_reason"], last ? json("stop") : json(nullptr));
    }
    EXPECT_TRUE(id.starts_with("chatcmpl-"));
    EXPECT_EQ(reassembled, text);
    // Go escapes markup characters inside JSON strings; the text is the same once parsed.
    EXPECT_THAT(payload, AllOf(HasSubstr("\\u003cb\\u003e"), HasSubstr("\\u0026")));

    const std::vector<RecordedRequest> seen = server_->requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tarvik-local");
}

TEST_F(ModelServerDoubleTest, CompletionEndsWithTheConfiguredReasonOrIsCutOff) {
    start(with([&](ModelServerDoubleOptions& o) {
        o.answer = "обрезанный ответ";
        o.done_reason = "length";
    }));
    const json body{
        {"model", "gemma2:2b"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}, {"stream", true}};

    const HttpResult cut_by_limit = post(url("/v1/chat/completions"), body);
    const std::vector<std::string> payloads = sse_payloads(cut_by_limit.body);
    // Also keeps size() - 2 below from wrapping around, as sizes are unsigned. That index is the
    // last JSON chunk, just before [DONE].
    ASSERT_GE(payloads.size(), 2u);
    EXPECT_EQ(json::parse(payloads[payloads.size() - 2])["choices"][0]["finish_reason"], "length");

    // Without a "stream" field this route returns one whole object, the opposite of /api/generate,
    // which streams by default.
    const HttpResult whole =
        post(url("/v1/chat/completions"),
             {{"model", "gemma2:2b"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}});
    ASSERT_EQ(whole.status, 200);
    const json completion = json::parse(whole.body);
    EXPECT_EQ(completion["object"], "chat.completion");
    EXPECT_EQ(completion["choices"][0]["message"]["content"], "обрезанный ответ");
    EXPECT_EQ(completion["choices"][0]["finish_reason"], "length");

    // The options change on the running server, so the address stays the same. As with() begins
    // from defaults, done_reason is "stop" again from here on.
    server_->set_options(with([&](ModelServerDoubleOptions& o) {
        o.answer = "обрезанный ответ";
        o.drop_after_bytes = 40;
    }));
    const HttpResult dropped = post(url("/v1/chat/completions"), body);
    // The status line goes out before the body is cut, so the client still sees 200. The failure
    // shows only in the curl code, because the closing chunk never comes, and the 40 bytes that
    // did arrive are kept.
    EXPECT_EQ(dropped.status, 200);
    EXPECT_NE(dropped.code, CURLE_OK);
    EXPECT_EQ(dropped.body.size(), 40u);
}

// One row of the error table: the server options, the request to send, and the status and body it
// must get. Empty options mean the defaults, with gemma3:4b and gemma2:2b installed.
struct ErrorCase {
    const char* name;
    ModelServerDoubleOptions options;
    const char* path;
    std::string body;
    long status;
    json expected;  // the whole error body
};

TEST_F(ModelServerDoubleTest, ErrorsHaveTheStockServersStatusesAndBodies) {
    const json v1_unknown = {
        {"model", "gemma9:1b"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}, {"stream", true}};
    // Despite its name this body also goes to /v1/chat/completions in the forced-status cases,
    // since both chat routes read the same "model" and "messages" fields.
    const json native_chat = {{"model", "gemma2:2b"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}};
    // The /v1 route wraps errors in an object with message, type, param and code, while the native
    // routes give a plain string under "error". This lambda builds the first form.
    const auto openai = [](const std::string& message, const std::string& type) {
        return json{{"error", {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}}}};
    };
    // Two rows pin down the order of checks. The native chat with an unknown model sends no
    // messages and still gets 404. The forced 404 names gemma2:2b, which is installed, so that
    // answer comes from chat_status and not from a failed lookup.
    const std::vector<ErrorCase> cases = {
        {"unknown model, streamed chat",
         {},
         "/v1/chat/completions",
         v1_unknown.dump(),
         404,
         openai("model \"gemma9:1b\" not found, try pulling it first", "api_error")},
        {"unknown model, native chat",
         {},
         "/api/chat",
         json{{"model", "gemma9:1b"}}.dump(),
         404,
         {{"error", "model \"gemma9:1b\" not found, try pulling it first"}}},
        {"unknown model, generate",
         {},
         "/api/generate",
         json{{"model", "nope"}, {"prompt", "x"}}.dump(),
         404,
         {{"error", "model \"nope\" not found, try pulling it first"}}},
        {"forced 401", with([&](ModelServerDoubleOptions& o) { o.chat_status = 401; }),
         "/v1/chat/completions", native_chat.dump(), 401, openai("unauthorized", "api_error")},
        {"forced 429", with([&](ModelServerDoubleOptions& o) { o.chat_status = 429; }),
         "/v1/chat/completions", native_chat.dump(), 429,
         openai("too many requests, please retry later", "api_error")},
        {"forced 500, native chat",
         with([&](ModelServerDoubleOptions& o) { o.chat_status = 500; }),
         "/api/chat",
         native_chat.dump(),
         500,
         {{"error", "an internal error occurred"}}},
        {"forced 404 names the model", with([&](ModelServerDoubleOptions& o) { o.chat_status = 404; }),
         "/v1/chat/completions", native_chat.dump(), 404,
         openai("model \"gemma2:2b\" not found, try pulling it first", "api_error")},
        {"forced generate status",
         with([&](ModelServerDoubleOptions& o) { o.generate_status = 500; }),
         "/api/generate",
         json{{"model", "gemma2:2b"}, {"prompt", "x"}}.dump(),
         500,
         {{"error", "an internal error occurred"}}},
        {"no messages",
         {},
         "/v1/chat/completions",
         json{{"model", "gemma2:2b"}, {"messages", json::array()}}.dump(),
         400,
         openai("[] is too short - 'messages'", "invalid_request_error")},
        {"image not a data URL",
         {},
         "/v1/chat/completions",
         json{{"model", "gemma3:4b"},
              {"messages",
               {{{"role", "user"},
                 {"content",
                  {{{"type", "text"}, {"text", "?"}},
                   {{"type", "image_url"},
                    {"image_url", {{"url", "https://x/y.png"}, {"detail", "auto"}}}}}}}}}}
             .dump(),
         400,
         openai("invalid image input", "invalid_request_error")},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new server, so the options of one row cannot affect the next.
        start(c.options);
        const HttpResult result =
            fetch({"POST", url(c.path), c.body, {"Content-Type: application/json"}, false});
        EXPECT_EQ(result.status, c.status);
        // Compares the whole parsed body, so an extra or missing field fails too, while key order
        // and spacing do not matter.
        EXPECT_EQ(json::parse(result.body), c.expected);
    }

    // Bodies that are not JSON: 400, each endpoint in its own error form.
    start();
    for (const char* path : {"/api/chat", "/api/generate"}) {
        const HttpResult bad =
            fetch({"POST", url(path), "{\"model\":", {"Content-Type: application/json"}, false});
        EXPECT_EQ(bad.status, 400) << path;
        EXPECT_TRUE(json::parse(bad.body)["error"].is_string()) << path;
    }
    // The OpenAI-style route must report a parse failure in its nested form with a type, unlike
    // the plain string the two native routes give above.
    const HttpResult bad =
        fetch({"POST", url("/v1/chat/completions"), "not json", {"Content-Type: application/json"}, false});
    EXPECT_EQ(bad.status, 400);
    EXPECT_EQ(json::parse(bad.body)["error"]["type"], "invalid_request_error");

    // A model named without its tag means ":latest", and names compare without case.
    server_->set_options(with([&](ModelServerDoubleOptions& o) { o.models = {"Llama3:latest"}; }));
    EXPECT_EQ(post(url("/api/generate"), {{"model", "llama3"}, {"prompt", "x"}, {"stream", false}}).status,
              200);
}

// Reads the list through /api/tags and keeps the server's order, so tests can check both which
// models are there and where a new one lands.
std::vector<std::string> installed(const std::string& tags_url) {
    std::vector<std::string> names;
    const json tags = json::parse(get(tags_url).body);
    for (const json& m : tags.at("models")) {
        names.push_back(m["name"]);
    }
    return names;
}

// Takes the body as text because post() always sends POST; fetch() attaches a body to any method
// as long as it is not empty.
HttpResult remove_model(const std::string& url, const std::string& body) {
    return fetch({"DELETE", url, body, {"Content-Type: application/json"}, false});
}

TEST_F(ModelServerDoubleTest, PullStreamsTheStockProgressLinesAndInstallsWhenDone) {
    start(with([&](ModelServerDoubleOptions& o) { o.models = {"gemma2:2b"}; }));

    const HttpResult pulled = post(url("/api/pull"), {{"model", "llava:7b"}});
    ASSERT_EQ(pulled.status, 200);
    EXPECT_THAT(header_value(pulled.headers, "Content-Type"), HasSubstr("application/x-ndjson"));
    const std::vector<json> lines = ndjson_lines(pulled.body);
    // Six lines are the least that makes the reads below valid: the manifest line, at least one
    // line for the layer at index 1, and the three closing lines taken from the end.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines.front(), json({{"status", "pulling manifest"}}));
    // The weights arrive in steps: the first line has no "completed" (Go leaves zeros out), the counts
    // grow to the total, and the short digest in the status is the first 12 digits of the layer's.
    const json& first = lines[1];
    EXPECT_FALSE(first.contains("completed"));
    // Characters 0 to 6 of the digest are the "sha256:" prefix, so the 12 digits shown in the
    // status start at index 7.
    EXPECT_EQ(first["status"], "pulling " + first["digest"].get<std::string>().substr(7, 12));
    std::uint64_t last_completed = 0;
    std::size_t weight_lines = 0;
    for (const json& line : lines) {
        // Status lines have no digest, and value() gives an empty string for them, so they are
        // skipped, as are lines of any other layer.
        if (line.value("digest", "") != first["digest"]) {
            continue;
        }
        ++weight_lines;
        EXPECT_EQ(line["total"], first["total"]);
        // A missing "completed" counts as zero, which lets the first line go through the same
        // comparison as the later ones. Equal neighbours are allowed; a count that goes down is
        // not.
        const std::uint64_t completed = line.value("completed", std::uint64_t{0});
        EXPECT_GE(completed, last_completed);
        last_completed = completed;
    }
    EXPECT_GT(weight_lines, 2u);
    EXPECT_EQ(last_completed, first["total"].get<std::uint64_t>());
    const std::vector<json> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<json>{{{"status", "verifying sha256 digest"}},
                                       {{"status", "writing manifest"}},
                                       {{"status", "success"}}}));
    // The pulled model is added after the ones already installed.
    EXPECT_EQ(installed(url("/api/tags")), (std::vector<std::string>{"gemma2:2b", "llava:7b"}));

    // Without a stream: the last status alone; the older "name" key still works.
    const HttpResult once = post(url("/api/pull"), {{"name", "mistral:7b"}, {"stream", false}});
    EXPECT_EQ(once.status, 200);
    EXPECT_EQ(json::parse(once.body), json({{"status", "success"}}));

    // Deleting removes the model from the list; a second delete no longer finds it.
    const HttpResult deleted = remove_model(url("/api/delete"), json{{"model", "LLAVA:7b"}}.dump());
    EXPECT_EQ(deleted.status, 200);
    // A successful delete has an empty body, so it must not be handed to json::parse, which would
    // throw.
    EXPECT_EQ(deleted.body, "");
    // One check covers two results: mistral:7b was installed by the pull without a stream, and
    // llava:7b is gone although the delete spelled it in upper case.
    EXPECT_EQ(installed(url("/api/tags")), (std::vector<std::string>{"gemma2:2b", "mistral:7b"}));
    const HttpResult again = remove_model(url("/api/delete"), json{{"model", "llava:7b"}}.dump());
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(json::parse(again.body), json({{"error", "model 'llava:7b' not found"}}));
}

TEST_F(ModelServerDoubleTest, PullAndDeleteRefuseWhatTheStockServerRefuses) {
    start(with([&](ModelServerDoubleOptions& o) { o.models = {"gemma2:2b"}; }));

    // A name the registry does not have: the stream starts and ends with the error line.
    const HttpResult unknown = post(url("/api/pull"), {{"model", "gemma9:1b"}});
    // A streamed pull has sent its 200 before the missing manifest is known, so the error can only
    // come as a line in the stream. A client has to read the lines and not rely on the status.
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(ndjson_lines(unknown.body),
              (std::vector<json>{{{"status", "pulling manifest"}},
                                 {{"error", "pull model manifest: file does not exist"}}}));
    const HttpResult unknown_once = post(url("/api/pull"), {{"model", "gemma9:1b"}, {"stream", false}});
    // Without a stream nothing has been sent yet, so the same failure can use the status 500.
    EXPECT_EQ(unknown_once.status, 500);
    EXPECT_EQ(json::parse(unknown_once.body), json({{"error", "pull model manifest: file does not exist"}}));

    // Requests that are refused before any stream begins. All of them expect status 400, so the
    // table holds only the request and the error body.
    const struct {
        const char* name;
        std::string method;
        std::string path;
        std::string body;
        json expected;
    } cases[] = {
        {"pull without a body", "POST", "/api/pull", "", {{"error", "missing request body"}}},
        {"pull without a name", "POST", "/api/pull", "{}", {{"error", "invalid model name"}}},
        {"pull of a name with spaces",
         "POST",
         "/api/pull",
         R"({"model":"my model"})",
         {{"error", "invalid model name"}}},
        {"delete without a body", "DELETE", "/api/delete", "", {{"error", "missing request body"}}},
        {"delete of a bad name",
         "DELETE",
         "/api/delete",
         R"({"model":"a b"})",
         {{"error", "name \"a b\" is invalid"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HttpResult result =
            fetch({c.method, url(c.path), c.body, {"Content-Type: application/json"}, false});
        EXPECT_EQ(result.status, 400);
        EXPECT_EQ(json::parse(result.body), c.expected);
    }
    // Both routes exist but accept one method each: pull wants POST and delete wants DELETE.
    EXPECT_EQ(get(url("/api/pull")).status, 405);
    EXPECT_EQ(post(url("/api/delete"), {{"model", "gemma2:2b"}}).status, 405);

    // A pull whose stream breaks off installs nothing.
    server_->set_options(with([&](ModelServerDoubleOptions& o) {
        // The list has to be given again, because with() starts from the defaults, which contain
        // two models and would break the comparison below.
        o.models = {"gemma2:2b"};
        o.drop_after_bytes = 300;
    }));
    post(url("/api/pull"), {{"model", "llava:7b"}});
    EXPECT_EQ(installed(url("/api/tags")), std::vector<std::string>{"gemma2:2b"});
}

TEST_F(ModelServerDoubleTest, OriginsOutsideTheDefaultListAreRefused) {
    start(with([&](ModelServerDoubleOptions& o) { o.extra_origins = {"http://192.168.1.7:*"}; }));
    // Must come after start(), since the free port is known only then.
    const std::string same_origin = server_->base_url();
    const std::vector<std::pair<std::string, long>> cases = {
        {"app://localhost", 200},
        {"http://127.0.0.1:5173", 200},
        {"http://localhost", 200},
        {"https://localhost:8443", 200},
        {"http://0.0.0.0:1", 200},
        {"file://", 200},
        {"tauri://localhost", 200},
        {"vscode-webview://1a2b", 200},
        {"http://192.168.1.7:3000", 200},  // from OLLAMA_ORIGINS
        {same_origin, 200},                // not a cross-origin request at all
        {"http://evil.example", 403},
        {"https://127.0.0.2", 403},
        {"null", 403},
        {"chrome-extension://abcdef", 403},
        {"http://192.168.1.8:3000", 403},
    };
    for (const auto& [origin, status] : cases) {
        SCOPED_TRACE(origin);
        const HttpResult result = get(url("/api/tags"), {"Origin: " + origin});
        EXPECT_EQ(result.status, status);
        // header_value() returns an empty string for an absent header, so the second check means
        // that no permission is granted. An accepted origin must be echoed exactly; for the
        // server's own origin the header is not checked, as a browser does not need it there.
        if (status == 403) {
            EXPECT_EQ(result.body, "");
            EXPECT_EQ(header_value(result.headers, "Access-Control-Allow-Origin"), "");
        } else if (origin != same_origin) {
            EXPECT_EQ(header_value(result.headers, "Access-Control-Allow-Origin"), origin);
        }
    }
    // The check comes before the routes: a refused origin cannot even chat.
    const HttpResult chat =
        post(url("/v1/chat/completions"),
             {{"model", "gemma2:2b"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}},
             {"Origin: http://evil.example"});
    EXPECT_EQ(chat.status, 403);
}

TEST_F(ModelServerDoubleTest, PreflightIsAnsweredForAllowedOriginsOnly) {
    start();
    // The headers a browser adds when it asks whether a cross-origin POST with these request
    // headers is allowed.
    const std::vector<std::string> preflight = {"Access-Control-Request-Method: POST",
                                                "Access-Control-Request-Headers: authorization,content-type"};
    // Copies the shared headers for each call, so every request carries exactly one Origin.
    auto with_origin = [&](const std::string& origin) {
        std::vector<std::string> headers = preflight;
        headers.push_back("Origin: " + origin);
        return fetch({"OPTIONS", url("/v1/chat/completions"), "", headers, false});
    };

    const HttpResult allowed = with_origin("http://127.0.0.1:5173");
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(allowed.body, "");
    EXPECT_EQ(header_value(allowed.headers, "Access-Control-Allow-Origin"), "http://127.0.0.1:5173");
    EXPECT_EQ(header_value(allowed.headers, "Access-Control-Allow-Methods"),
              "GET,POST,PUT,PATCH,DELETE,HEAD,OPTIONS");
    // Only parts of the list are compared, because the server names more headers than a test needs
    // to repeat.
    EXPECT_THAT(header_value(allowed.headers, "Access-Control-Allow-Headers"),
                AllOf(HasSubstr("Authorization,Content-Type,User-Agent,Accept,X-Requested-With"),
                      HasSubstr("X-Stainless-Lang")));
    // The value is in seconds: 43200 is 12 hours, for which a browser may reuse the answer.
    EXPECT_EQ(header_value(allowed.headers, "Access-Control-Max-Age"), "43200");

    EXPECT_EQ(with_origin("https://evil.example").status, 403);
}

TEST_F(ModelServerDoubleTest, ForeignHostNamesAndAHeldPortAreRefused) {
    start();
    // The header replaces the Host that curl would send, while the connection still goes to the
    // loopback address in the URL. The 403 therefore depends on the name alone.
    EXPECT_EQ(get(url("/api/tags"), {"Host: evil.example"}).status, 403);
    // The port in the Host header need not be the one the server listens on, which is a free port
    // here.
    EXPECT_EQ(get(url("/api/tags"), {"Host: localhost:11434"}).status, 200);
    EXPECT_EQ(get(url("/api/tags"), {"Host: tarvik.local"}).status, 200);

    // With status_all set, even "/" stops answering "Ollama is running", so a client that probes
    // the port cannot take it for the real server.
    server_->set_options(with([&](ModelServerDoubleOptions& o) { o.status_all = 404; }));
    const HttpResult held = get(url("/api/tags"));
    EXPECT_EQ(held.status, 404);
    EXPECT_EQ(held.body, "404 page not found");
    EXPECT_EQ(get(url("/")).status, 404);
}

TEST(ModelServerDoubleConfig, ReadsOllamaHostAsTheStockServerDoes) {
    // Each row is a raw value, then the expected host and port. Spaces, quotes, the scheme, a
    // trailing slash and IPv6 brackets are removed. A missing port becomes 11434, or 443 after
    // https. 99999 is above the highest port, 65535, and falls back to 11434 instead of failing,
    // and ":5000" leaves the host empty.
    const std::vector<std::tuple<std::string, std::string, int>> cases = {
        {"", "127.0.0.1", 11434},
        {"0.0.0.0", "0.0.0.0", 11434},
        {"127.0.0.1:4000", "127.0.0.1", 4000},
        {" \"127.0.0.1:4001\" ", "127.0.0.1", 4001},
        {"http://localhost:8080/", "localhost", 8080},
        {"https://example.internal", "example.internal", 443},
        {":5000", "", 5000},
        {"[::1]:6000", "::1", 6000},
        {"127.0.0.1:99999", "127.0.0.1", 11434},
    };
    for (const auto& [value, host, port] : cases) {
        SCOPED_TRACE(value);
        const ListenAddress address = parse_ollama_host(value);
        EXPECT_EQ(address.host, host);
        EXPECT_EQ(address.port, port);
    }
}

TEST(ModelServerDoubleConfig, FlagsOverrideTheEnvironment) {
    // Stands in for the process environment, so the test neither depends on real variables nor
    // changes them. An empty string means set but empty; nullopt means not set.
    const auto env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "TARVIK_DOUBLE_ANSWER") {
            return "";
        }
        if (name == "TARVIK_DOUBLE_CHAT_STATUS") {
            return "429";
        }
        if (name == "TARVIK_DOUBLE_MODELS") {
            return "a:1b, b:2b";
        }
        return std::nullopt;
    };
    const DoubleInvocation from_env = parse_invocation({"serve"}, env);
    ASSERT_EQ(from_env.action, DoubleAction::Serve);
    // An answer that is set but empty must win over the default text; treating it as unset would
    // make an empty answer impossible to request.
    EXPECT_EQ(from_env.options.answer, "");
    EXPECT_EQ(from_env.options.chat_status, 429);
    EXPECT_EQ(from_env.options.models, (std::vector<std::string>{"a:1b", "b:2b"}));
    // OLLAMA_HOST is not set here, so the program listens on 11434, unlike the options struct,
    // whose default port is 0.
    EXPECT_EQ(from_env.options.port, 11434);

    // Covers both spellings, --name=value and --name value. The explicit 0 must beat the 429 from
    // the environment, so a flag counts as given even when its value equals the default.
    const DoubleInvocation flagged =
        parse_invocation({"serve", "--chat-status=0", "--chunk-bytes", "3", "--host", "127.0.0.1:0"}, env);
    ASSERT_EQ(flagged.action, DoubleAction::Serve);
    EXPECT_EQ(flagged.options.chat_status, 0);
    EXPECT_EQ(flagged.options.chunk_bytes, 3u);
    EXPECT_EQ(flagged.options.port, 0);

    // A value that is not a number, an unknown flag, a command other than serve and an empty
    // command line are each reported as errors instead of being ignored.
    EXPECT_EQ(parse_invocation({"serve", "--chat-status", "abc"}, env).action, DoubleAction::Error);
    EXPECT_EQ(parse_invocation({"serve", "--bogus"}, env).action, DoubleAction::Error);
    EXPECT_EQ(parse_invocation({"run", "gemma2:2b"}, env).action, DoubleAction::Error);
    EXPECT_EQ(parse_invocation({}, env).action, DoubleAction::Error);
}

TEST(ModelServerDoubleProgram, DocumentsItsSettings) {
    // The macro holds the path of the built executable, so this runs the real program and not the
    // parser alone.
    const ChildResult help = run_child({TARVIK_MODEL_SERVER_DOUBLE, "--help"});
    EXPECT_EQ(help.exit_status, 0);
    for (const char* setting :
         {"OLLAMA_HOST", "OLLAMA_ORIGINS", "TARVIK_DOUBLE_MODELS", "TARVIK_DOUBLE_ANSWER",
          "TARVIK_DOUBLE_CHUNK_BYTES", "TARVIK_DOUBLE_CHUNK_DELAY_MS", "TARVIK_DOUBLE_CHAT_STATUS",
          "TARVIK_DOUBLE_STATUS_ALL", "TARVIK_DOUBLE_START_DELAY_MS", "TARVIK_DOUBLE_LIBRARY", "/api/pull",
          "--chunk-bytes", "TARVIK_DOUBLE_ANSWER_FILE", "TARVIK_DOUBLE_TOKEN_BYTES"}) {
        EXPECT_THAT(help.out, HasSubstr(setting));
    }
    const ChildResult wrong = run_child({TARVIK_MODEL_SERVER_DOUBLE, "pull", "gemma2:2b"});
    // Wrong usage exits with 2 and explains itself on standard error, while --help exits with 0
    // and writes to standard output.
    EXPECT_EQ(wrong.exit_status, 2);
    EXPECT_THAT(wrong.err, HasSubstr("unknown command: pull"));
}

TEST(ModelServerDoubleProgram, ServesAsOllamaServeAndStopsOnSigterm) {
    EXPECT_TRUE(std::string(TARVIK_MODEL_SERVER_DOUBLE).ends_with("/ollama"));
    // Declared before the child so that it is destroyed after it: the directory with the log is
    // still there while the process object shuts down.
    TempDir dir;
    const std::string log = (dir.path() / "ollama.log").string();
    BackgroundProcess child({TARVIK_MODEL_SERVER_DOUBLE, "serve"},
                            {{"OLLAMA_HOST", "127.0.0.1:0"}, {"TARVIK_DOUBLE_MODELS", "tiny:1b"}}, log);
    // Port 0 lets the system choose, so the real port must be learned from the running program
    // before a URL can be built. Without a port the test stops here, since dereferencing an empty
    // optional below would be undefined.
    const std::optional<int> port = wait_for_listening_port(child, log);
    ASSERT_TRUE(port.has_value());

    const HttpResult tags = get("http://127.0.0.1:" + std::to_string(*port) + "/api/tags");
    ASSERT_EQ(tags.status, 200);
    EXPECT_EQ(json::parse(tags.body)["models"][0]["name"], "tiny:1b");

    // The program is ended first and its log read afterwards, so the request line is looked for in
    // a file that is no longer being written.
    EXPECT_EQ(child.terminate(), 0);
    const ChildResult logged = run_child({"/bin/cat", log});
    EXPECT_THAT(logged.out, HasSubstr("GET /api/tags -> 200"));
}

}  // namespace
}  // namespace tarvik::test
