/*
 * Serves the front end from a table of Brotli-compressed files held in memory. A request path is
 * looked up in the table, the entry is decompressed into a buffer of its recorded size, and the
 * media type is derived from the path's extension. The content security policy is built separately
 * from the configured model server's origin and is not attached to the loaded asset.
 */
#include "shell/assets.hpp"

#include "shell/model_server_origin.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tarvik::shell {

std::string_view mime_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
        {".wasm", "application/wasm"},
    }};
    const auto dot = path.rfind('.');
    // The dot counts only when no slash follows it: "/v1.2/readme" has no extension and gets the
    // fallback type. The comparison is case-sensitive, so ".PNG" gets it as well.
    if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
        const auto extension = path.substr(dot);
        for (const auto& [suffix, type] : kTypes) {
            if (suffix == extension) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

std::string content_security_policy(const std::optional<std::string>& model_server_origin) {
    std::string servers = "http://127.0.0.1:11434 http://localhost:11434";
    // The origin enters the policy text unchanged, so it must already be canonical: a semicolon in
    // it would end the connect-src directive.
    if (model_server_origin && !is_local_ollama(*model_server_origin)) {
        servers += " " + *model_server_origin;
    }
    return "default-src 'self'; "
           "script-src app:; "
           "style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:; "
           "font-src 'self' data:; "
           "media-src 'self' data: blob:; "
           "connect-src 'self' " +
           servers +
           "; "
           "frame-src 'none'; "
           "object-src 'none'; "
           "base-uri 'none'";
}

std::optional<platform::Asset> load_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    auto found =
        std::find_if(table.begin(), table.end(), [&](const EmbeddedAsset& a) { return a.path == path; });
    if (found == table.end()) {
        return std::nullopt;
    }
    std::string body(found->raw_size, '\0');
    // Goes in as the capacity of the buffer and comes back as the number of bytes written, so a
    // result shorter than raw_size is refused just like damaged data.
    std::size_t decoded_size = body.size();
    const auto status = BrotliDecoderDecompress(found->size, found->data, &decoded_size,
                                                reinterpret_cast<std::uint8_t*>(body.data()));
    if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != found->raw_size) {
        return std::nullopt;
    }
    return platform::Asset{std::move(body), std::string(mime_type_for(path))};
}

}  // namespace tarvik::shell
