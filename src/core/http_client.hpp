#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik::core {

struct HttpRequest {
    std::string method = "GET";  // GET or POST
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{30000};  // the whole exchange, connection included
    bool follow_redirects = true;
};

struct HttpResponse {
    int status = 0;
    std::string body;
    std::string final_url;  // after redirects
};

struct HttpError {
    enum class Stage {
        Setup,      // the client could not be built; the message starts with "curl: "
        Transport,  // refused, timed out, bad address, TLS
    };
    Stage stage;
    std::string message;
};

// One exchange over libcurl. Any HTTP status is a response; loopback addresses never go through a proxy
// from the environment.
std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request);

// "404 Not Found"; a code without a registered reason phrase reads "599 <unknown status code>".
std::string status_text(int status);

}  // namespace tarvik::core
