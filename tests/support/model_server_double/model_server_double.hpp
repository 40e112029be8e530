#pragma once

// A loopback HTTP server that answers like a local Ollama server, so that tests of the supervisor, the
// model client and the chat page talk to a real socket instead of a mock. The same class runs inside a
// GoogleTest program and as the `ollama` executable (main.cpp).

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::test {

// Cyrillic, an emoji and markup characters, so that clients meet multi-byte text and JSON escapes.
inline constexpr std::string_view kDefaultDoubleAnswer =
    "Привет! Это ответ 🦙 тестовой модели <ok> & всё.";

struct ModelServerDoubleOptions {
    // Listen address; port 0 picks a free port.
    std::string host = "127.0.0.1";
    int port = 0;
    // Installed models as /api/tags lists them; any other model name gets the server's 404. A finished
    // pull adds to them and a delete removes from them.
    std::vector<std::string> models = {"gemma3:4b", "gemma2:2b"};
    // What the registry offers to /api/pull besides the installed models; pulling any other name fails
    // as the stock server does when the registry has no manifest for it.
    std::vector<std::string> library = {"gemma2:2b",           "gemma3:1b",  "gemma3:4b",    "gemma3:12b",
                                        "qwen2.5:1.5b",        "qwen2.5:3b", "llama3.2:3b",  "llama3.1:8b",
                                        "llama3.2-vision:11b", "llava:7b",   "minicpm-v:8b", "mistral:7b"};
    // Text of every answer; it is streamed in word-sized tokens as a model would.
    std::string answer = std::string(kDefaultDoubleAnswer);
    // Answer with the prompt (generate) or the last user message (chat) instead of `answer`.
    bool echo = false;
    // Size of each network write of a streamed body in bytes; 0 writes one event at a time. Small sizes
    // split events and multi-byte characters across writes.
    std::size_t chunk_bytes = 0;
    // Pause before each network write of a streamed body after the first.
    std::chrono::milliseconds chunk_delay{0};
    // When non-zero, /api/chat and /v1/chat/completions answer with this status (404 gives the server's
    // model-not-found body) instead of an answer.
    int chat_status = 0;
    // The same for /api/generate.
    int generate_status = 0;
    // When not empty, /api/generate answers 200 with these bytes as its whole body, as a broken or hostile
    // server would.
    std::string generate_raw_body;
    // When non-zero, every request gets this status, as from a foreign program holding the port.
    int status_all = 0;
    // done_reason / finish_reason of a finished answer ("stop", or "length" for a cut answer).
    std::string done_reason = "stop";
    // When non-zero, a streamed body is cut off after this many bytes, without the closing chunk.
    std::size_t drop_after_bytes = 0;
    // Ends a streamed answer cleanly but early: no finish reason, no [DONE] (a proxy cutting it short).
    bool end_early = false;
    // Origins allowed besides the server's defaults, as OLLAMA_ORIGINS gives them; "*" allows all.
    std::vector<std::string> extra_origins;
    // Used by the program only: how long to wait before the port is bound.
    std::chrono::milliseconds start_delay{0};
    // One line per request on standard error.
    bool log_to_stderr = false;
};

struct RecordedRequest {
    std::string method;
    std::string path;  // without the query
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first value of a header by case-insensitive name; empty when absent.
    std::string header(std::string_view name) const;
};

class ModelServerDouble {
  public:
    explicit ModelServerDouble(ModelServerDoubleOptions options = {});
    ~ModelServerDouble();
    ModelServerDouble(const ModelServerDouble&) = delete;
    ModelServerDouble& operator=(const ModelServerDouble&) = delete;

    // Binds the address of the options and serves on a background thread; throws std::runtime_error when
    // the address cannot be bound.
    void start();
    // Ends the open streams, closes the port and joins the server thread; safe to call twice.
    void stop();

    int port() const;
    // "http://127.0.0.1:{port}" (a wildcard listen address is reached through 127.0.0.1).
    std::string base_url() const;

    // Every request received so far, in arrival order, recorded before it is answered.
    std::vector<RecordedRequest> requests() const;
    void clear_requests();

    // Replaces the options for the following requests; host, port and start_delay keep their old values.
    void set_options(ModelServerDoubleOptions options);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvik::test
