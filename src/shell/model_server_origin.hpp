#pragma once

// The origin of the model server the user configured in the page. The backend keeps only this origin,
// never the address's path or the key: it widens the page's Content-Security-Policy to that one origin
// and tells the supervisor whether the configured server is the local Ollama it looks after.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::shell {

// "http://host[:port]" or "https://host[:port]" in the form a browser prints an origin, lower-cased, with
// no user, path, query or fragment; nothing for anything else (so the policy can never be given another
// source list, a keyword or a wildcard).
std::optional<std::string> canonical_origin(std::string_view text);

// True for the loopback Ollama address the supervisor watches.
bool is_local_ollama(std::string_view origin);

class ModelServerOrigin {
  public:
    // Reads the saved origin from `file`; a missing, unreadable or invalid file means none.
    explicit ModelServerOrigin(std::filesystem::path file);

    // Saves the origin (an empty text forgets it); the error names the invalid value or the failed write.
    std::expected<void, std::string> set(std::string_view origin);
    std::optional<std::string> get() const;

  private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::optional<std::string> origin_;
};

}  // namespace tarvik::shell
