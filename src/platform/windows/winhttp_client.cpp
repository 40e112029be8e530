// The HTTP client of the Windows build: WinHTTP behind the interface libcurl serves on Linux.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <memory>

#include "core/http_client.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::core {
namespace {

using platform::narrow;
using platform::widen;
using Clock = std::chrono::steady_clock;

struct HandleCloser {
    void operator()(HINTERNET handle) const noexcept { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// WinHTTP's own codes (12xxx) have their texts in winhttp.dll, the rest in the system; the common ones
// have ours, so the message does not depend on what the system ships (Wine has none of them).
// WSAETIMEDOUT: Wine's WinHTTP passes a socket's receive time-out through as it is.
constexpr DWORD kSocketTimedOut = 10060;

std::string error_text(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
        case kSocketTimedOut:
            return "Operation timed out";
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
            return "Could not resolve host name";
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return "Could not connect to server";
        case ERROR_WINHTTP_CONNECTION_ERROR:
            return "Connection was reset";
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return "Unsupported protocol";
        case ERROR_WINHTTP_SECURE_FAILURE:
            return "TLS handshake failed";
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
            return "Invalid server response";
        case ERROR_WINHTTP_REDIRECT_FAILED:
            return "Redirect failed";
        default:
            return platform::system_error_text(code, L"winhttp.dll");
    }
}

// A failure after the time limit has run out is the limit's, whatever the layer below called it.
HttpError transport(DWORD code, Clock::time_point deadline) {
    return HttpError{HttpError::Stage::Transport,
                     error_text(Clock::now() >= deadline ? static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT) : code)};
}

// A redirect's target against the address it came from. Windows reports it whole, Wine as the Location
// header says it (often a bare path).
std::wstring resolve_location(const std::wstring& base, std::wstring_view location) {
    while (!location.empty() && location.back() == L'\0') {
        location.remove_suffix(1);
    }
    if (location.find(L"://") != std::wstring_view::npos) {
        return std::wstring(location);
    }
    const std::size_t scheme_end = base.find(L"://");
    if (location.starts_with(L"//")) {
        return base.substr(0, scheme_end + 1) + std::wstring(location);
    }
    const std::size_t authority_end = std::min(base.find_first_of(L"/?#", scheme_end + 3), base.size());
    if (location.starts_with(L"/")) {
        return base.substr(0, authority_end) + std::wstring(location);
    }
    const std::size_t path_end = std::min(base.find_first_of(L"?#", authority_end), base.size());
    const std::size_t last_slash = base.rfind(L'/', path_end);
    const std::size_t folder_end =
        last_slash == std::wstring::npos || last_slash < authority_end ? authority_end : last_slash;
    return base.substr(0, folder_end) + L"/" + std::wstring(location);
}

// Each redirect the request follows names its new address here; the last one is the final address.
void CALLBACK note_redirect(HINTERNET, DWORD_PTR context, DWORD status, void* information, DWORD length) {
    if (status == WINHTTP_CALLBACK_STATUS_REDIRECT && information != nullptr) {
        auto& address = *reinterpret_cast<std::wstring*>(context);
        address =
            resolve_location(address, std::wstring_view(static_cast<const wchar_t*>(information), length));
    }
}

DWORD remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 1;
}

}  // namespace

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request) {
    if (request.method != "GET" && request.method != "POST") {
        return std::unexpected(
            HttpError{HttpError::Stage::Setup, "winhttp: unsupported method " + request.method});
    }
    const auto deadline = Clock::now() + request.timeout;
    std::wstring url = widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
        return std::unexpected(transport(GetLastError(), deadline));
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
        return std::unexpected(transport(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, deadline));
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);

    // Loopback addresses never go through the machine's proxy.
    const bool loopback = host == L"127.0.0.1" || host == L"localhost" || host == L"[::1]" || host == L"::1";
    const Handle session(
        WinHttpOpen(L"tarvik", loopback ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
        return std::unexpected(HttpError{HttpError::Stage::Setup, "winhttp: " + error_text(GetLastError())});
    }
    // Compressed answers are accepted and unpacked, as with libcurl; a system without it gets plain ones.
    DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression, sizeof(decompression));
    const int limit = static_cast<int>(remaining_ms(deadline));
    WinHttpSetTimeouts(session.get(), limit, limit, limit, limit);
    const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) {
        return std::unexpected(transport(GetLastError(), deadline));
    }
    const Handle exchange(WinHttpOpenRequest(
        connection.get(), widen(request.method).c_str(), target.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!exchange) {
        return std::unexpected(transport(GetLastError(), deadline));
    }
    if (!request.follow_redirects) {
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(exchange.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    }
    std::wstring final_url = url;
    WinHttpSetStatusCallback(exchange.get(), note_redirect, WINHTTP_CALLBACK_FLAG_REDIRECT, 0);
    std::wstring headers;
    for (const auto& [name, value] : request.headers) {
        headers += widen(name + ": " + value + "\r\n");
    }
    const auto body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(exchange.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()),
                            const_cast<char*>(request.body.data()),  // WinHTTP only reads it
                            body_size, body_size, reinterpret_cast<DWORD_PTR>(&final_url)) ||
        !WinHttpReceiveResponse(exchange.get(), nullptr)) {
        return std::unexpected(transport(GetLastError(), deadline));
    }

    HttpResponse response;
    DWORD status = 0;
    DWORD status_size = sizeof(status);
    WinHttpQueryHeaders(exchange.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX);
    response.status = static_cast<int>(status);
    response.final_url = narrow(final_url);
    // The time limit covers the whole exchange: each read gets what is left of it.
    for (;;) {
        if (Clock::now() >= deadline) {
            return std::unexpected(transport(ERROR_WINHTTP_TIMEOUT, deadline));
        }
        const int left = static_cast<int>(remaining_ms(deadline));
        WinHttpSetTimeouts(exchange.get(), left, left, left, left);
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(exchange.get(), &available)) {
            return std::unexpected(transport(GetLastError(), deadline));
        }
        if (available == 0) {
            return response;
        }
        const std::size_t offset = response.body.size();
        response.body.resize(offset + available);
        DWORD read = 0;
        if (!WinHttpReadData(exchange.get(), response.body.data() + offset, available, &read)) {
            return std::unexpected(transport(GetLastError(), deadline));
        }
        response.body.resize(offset + read);
    }
}

}  // namespace tarvik::core
