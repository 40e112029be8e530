#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace tarvik::test {

// What the server read: the request line's method and target, the headers as sent and the body.
struct LoopbackRequest {
    std::string method;
    std::string target;
    std::string headers;
    std::string body;
};

// A minimal HTTP/1.1 server on 127.0.0.1 for the WinHTTP tests (cpp-httplib is a compiled library on
// Debian, with no build for the target). One connection at a time; the handler writes the whole answer
// through `send`, which it may call several times to trickle it out.
class LoopbackHttpServer {
  public:
    using Send = std::function<void(std::string_view)>;
    using Handler = std::function<void(const LoopbackRequest&, const Send&)>;

    explicit LoopbackHttpServer(Handler handler);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string url(std::string_view path) const;

  private:
    void serve();

    Handler handler_;
    unsigned long long listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// A complete answer with a body and Content-Length.
std::string http_answer(int status, std::string_view extra_headers, std::string_view body);

}  // namespace tarvik::test
