/*
 * Answers HTTP requests on a loopback socket, one connection at a time, from a thread the
 * constructor starts. For each client, serve() lets read_request() collect the request, then calls
 * the handler with a function that writes to that client's socket, and closes the connection
 * afterwards. The handler therefore runs on the server's thread, and state it shares with a test
 * needs its own synchronisation. The destructor stops the loop through stopping_ and the listener,
 * then joins.
 */
#include "loopback_http_server.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace tarvik::test {
namespace {

// Returns an empty string once `request` is filled, otherwise the reason it stopped; serve() calls
// the handler only for the empty result.
std::string read_request(SOCKET client, LoopbackRequest& request) {
    std::string data;
    char buffer[4096];
    std::size_t header_end = std::string::npos;
    std::size_t body_length = 0;
    for (;;) {
        if (header_end == std::string::npos) {
            header_end = data.find("\r\n\r\n");
            if (header_end != std::string::npos) {
                request.headers = data.substr(0, header_end);
                const auto line_end = request.headers.find("\r\n");
                const std::string line = request.headers.substr(0, line_end);
                const auto space = line.find(' ');
                request.method = line.substr(0, space);
                // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1
                // = 2 characters from index 4.
                request.target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
                std::string lower;
                for (char c : request.headers) {
                    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                }
                // The leading line break ties the match to the start of a header line, so
                // "X-Content-Length:" does not count. The pattern is 17 characters long, and stoul
                // skips the blank after it.
                if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
                    body_length = std::stoul(lower.substr(at + 17));
                }
            }
        }
        if (header_end != std::string::npos && data.size() >= header_end + 4 + body_length) {
            request.body = data.substr(header_end + 4, body_length);
            return {};
        }
        const int got = recv(client, buffer, sizeof(buffer), 0);
        if (got <= 0) {
            return "connection closed";
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    // The port is left at 0, so the system picks a free one and getsockname reads it back for
    // url().
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("loopback server: cannot listen");
    }
    listener_ = listener;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    stopping_ = true;
    closesocket(static_cast<SOCKET>(listener_));
    thread_.join();
    WSACleanup();
}

std::string LoopbackHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::serve() {
    while (!stopping_) {
        const SOCKET client = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            return;
        }
        LoopbackRequest request;
        if (read_request(client, request).empty()) {
            handler_(request, [client](std::string_view bytes) {
                send(client, bytes.data(), static_cast<int>(bytes.size()), 0);
            });
        }
        shutdown(client, SD_SEND);
        closesocket(client);
    }
}

std::string http_answer(int status, std::string_view extra_headers, std::string_view body) {
    // Each line in `extra_headers` must end in its own CRLF, because the next CRLF forms the blank
    // line before the body.
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
           std::string(extra_headers) + "\r\n" + std::string(body);
}

}  // namespace tarvik::test
