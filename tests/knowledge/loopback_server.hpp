#pragma once

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixture.hpp"

namespace tarvik::knowledge::test {

struct SeenRequest {
    std::string target;  // path and query exactly as sent (still percent-encoded)
    std::string user_agent;
    std::string accept_language;
};

// An in-process HTTP server on a free loopback port that records every request before answering it.
class LoopbackServer {
  public:
    LoopbackServer() {
        server_.set_tcp_nodelay(true);
        server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            const std::lock_guard lock(mutex_);
            seen_.push_back({request.target, request.get_header_value("User-Agent"),
                             request.get_header_value("Accept-Language")});
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() { stop(); }

    // Answers GET `path` with a fixed status, body and content type.
    void answer(const std::string& path, int status, std::string body, std::string type = "text/html") {
        server_.Get(path, [status, body = std::move(body), type = std::move(type)](
                              const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, type.c_str());
        });
    }
    void answer_with(const std::string& path, httplib::Server::Handler handler) {
        server_.Get(path, std::move(handler));
    }

    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void stop() {
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    std::vector<SeenRequest> seen() const {
        const std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : seen()) {
            out.push_back(request.target);
        }
        return out;
    }

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

// An address on which nothing listens: a server is started and stopped, so its port was free a moment ago.
inline std::string closed_base() {
    LoopbackServer server;
    server.start();
    std::string base = server.base();
    server.stop();
    return base;
}

}  // namespace tarvik::knowledge::test
