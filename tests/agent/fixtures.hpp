/*
 * Gives the agent tests a controlled environment: a lookup backed by a fixed table, and executable
 * scripts that can be put ahead of the real programs on PATH.
 */
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/environment.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::test {

// The lookup owns its table. A name missing there gives nullopt and never falls back to the
// process environment.
inline platform::EnvLookup env_table(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto found = values.find(std::string(name));
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
}

inline std::filesystem::path write_executable(const TempDir& dir, std::string_view name,
                                              std::string_view script) {
    auto path = dir.write(name, script);
    chmod(path.c_str(), 0755);
    return path;
}

// Puts a folder first on PATH for the life of the object, so stand-in programs are found there.
class PathPrefix {
  public:
    explicit PathPrefix(const std::filesystem::path& dir) {
        const char* old = std::getenv("PATH");
        old_ = old != nullptr ? old : "";
        // This changes the whole process, so nested objects must end in reverse order for the
        // right PATH to return.
        setenv("PATH", (dir.string() + ":" + old_).c_str(), 1);
    }
    ~PathPrefix() { setenv("PATH", old_.c_str(), 1); }
    // A copy would restore PATH a second time, possibly after a later change.
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

  private:
    std::string old_;
};

}  // namespace tarvik::test
