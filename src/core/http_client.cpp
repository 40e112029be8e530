/*
 * Performs one blocking HTTP exchange on a libcurl handle made for that call. http_send prepares
 * the library, headers and options, lets append_body collect the body during the transfer, then
 * reads the status and final address from the handle. A missing handle or an unsupported method is
 * a Setup error, a failed transfer a Transport error.
 */
#include "core/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tarvik::core {

namespace {

struct CurlDeleter {
    void operator()(CURL* curl) const noexcept { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// Global initialisation must finish before a handle is used, and requests may first arrive on
// several threads at once; call_once makes the others wait for it.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl may deliver a body in many pieces. Returning a count other than the one received would
// make it abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

}  // namespace

std::expected<HttpResponse, HttpError> http_send(const HttpRequest& request) {
    init_curl_once();
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return std::unexpected(HttpError{HttpError::Stage::Setup, "curl: curl_easy_init failed"});
    }
    CURL* c = curl.get();
    HttpResponse response;
    char error_buffer[CURL_ERROR_SIZE] = {};

    curl_slist* raw_headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        raw_headers = curl_slist_append(raw_headers, (name + ": " + value).c_str());
    }
    // libcurl keeps only a pointer to this list, so the owner must live until the transfer is
    // over.
    const std::unique_ptr<curl_slist, SlistDeleter> headers(raw_headers);

    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // several threads run.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // libcurl reads zero as no time limit.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets have their own protocol list, so a redirect cannot lead to another scheme
    // such as file or ftp.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // The body is not copied, so the request must stay unchanged until the transfer ends. The
        // explicit size lets it contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        return std::unexpected(
            HttpError{HttpError::Stage::Setup, "curl: unsupported method " + request.method});
    }

    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        // The buffer holds the more specific text when libcurl wrote one; otherwise the general
        // text for the code is used.
        return std::unexpected(HttpError{
            HttpError::Stage::Transport,
            error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code))});
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    char* effective = nullptr;
    curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    // The address belongs to the handle and is copied here before the handle is freed.
    response.final_url = effective != nullptr ? effective : request.url;
    return response;
}

}  // namespace tarvik::core
