/*
 * Reduces a server address to one canonical origin string and remembers it in a file between runs.
 * Text from the page and text from the file pass the same check, so origin_ holds either a
 * canonical origin or nothing. The mutex guards only the value in memory.
 */
#include "shell/model_server_origin.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/state_file.hpp"

namespace tarvik::shell {
namespace {

bool host_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
}

// The bracketed form is for IPv6 literals such as "[::1]"; only its characters are checked, not
// whether the address is well formed. Neither form admits '/', '@' or spaces, so a path or user
// name cannot slip into the origin.
bool valid_host(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
            return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
        });
    }
    return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), host_character) &&
           host.front() != '.' && host.front() != '-';
}

// Demanding that parsing stops at the very end refuses "80a", and the leading zero test refuses
// "080". An empty port already fails in from_chars, before front() is reached.
bool valid_port(std::string_view port) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    return error == std::errc() && end == port.data() + port.size() && port.size() <= 5 && value >= 1 &&
           value <= 65535 && port.front() != '0';
}

}  // namespace

std::optional<std::string> canonical_origin(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    std::string_view rest(lower);
    std::string_view scheme;
    for (std::string_view candidate : {"http://", "https://"}) {
        if (rest.starts_with(candidate)) {
            scheme = candidate;
        }
    }
    if (scheme.empty()) {
        return std::nullopt;
    }
    rest.remove_prefix(scheme.size());
    std::string_view host = rest;
    std::string_view port;
    const auto bracket = rest.rfind(']');
    const auto colon = rest.rfind(':');
    // Only a colon after the closing bracket starts a port: "[::1]:8080" is split, "[::1]" stays
    // whole.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (!valid_port(port)) {
            return std::nullopt;
        }
    }
    if (!valid_host(host)) {
        return std::nullopt;
    }
    // A browser leaves the scheme's default port out of an origin; so does the policy.
    const bool default_port =
        (scheme == "http://" && port == "80") || (scheme == "https://" && port == "443");
    std::string origin;
    origin.append(scheme).append(host);
    if (!port.empty() && !default_port) {
        origin.append(":").append(port);
    }
    return origin;
}

// Compares exact text, so pass it the result of canonical_origin().
bool is_local_ollama(std::string_view origin) {
    return origin == "http://127.0.0.1:11434" || origin == "http://localhost:11434";
}

ModelServerOrigin::ModelServerOrigin(std::filesystem::path file) : file_(std::move(file)) {
    // A file that is missing, unreadable or malformed leaves the origin unset without an error.
    if (auto read = platform::read_state_file(file_); read && !read->missing) {
        origin_ = canonical_origin(read->text);
    }
}

std::expected<void, std::string> ModelServerOrigin::set(std::string_view origin) {
    std::optional<std::string> canonical;
    if (!origin.empty()) {
        canonical = canonical_origin(origin);
        if (!canonical) {
            return std::unexpected("llm_origin_set: not an http(s) origin: " +
                                   std::string(origin.substr(0, 200)));
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    if (auto written = platform::replace_file(file_, canonical.value_or("")); !written) {
        return std::unexpected("llm_origin_set: " + written.error());
    }
    // Memory changes only after the file was written, so after a failed write get() still returns
    // the previous origin.
    const std::scoped_lock lock(mutex_);
    origin_ = std::move(canonical);
    return {};
}

std::optional<std::string> ModelServerOrigin::get() const {
    const std::scoped_lock lock(mutex_);
    return origin_;
}

}  // namespace tarvik::shell
