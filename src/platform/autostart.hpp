#pragma once

#include <expected>
#include <string>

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

}  // namespace tarvik::platform
