#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace tarvik::platform {

// The per-user start-up registration of the desktop program. The registered command line always
// carries "--minimized", so a program started at log-on starts hidden in the tray.
class Autostart {
  public:
    virtual ~Autostart() = default;
    virtual std::expected<void, std::string> enable() = 0;
    virtual std::expected<void, std::string> disable() = 0;
    virtual std::expected<bool, std::string> is_enabled() = 0;
};

// The system's registration for `program` started with `args`, or why this user has none (no folder to
// register in).
std::expected<std::unique_ptr<Autostart>, std::string> create_autostart(const EnvLookup& env,
                                                                        const std::filesystem::path& program,
                                                                        const std::vector<std::string>& args);

}  // namespace tarvik::platform
