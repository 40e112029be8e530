#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/desktop.hpp"

namespace tarvik::platform {

// The tray icon with its menu, for as long as it exists.
class Tray {
  public:
    virtual ~Tray() = default;
    // Whether a tray host (a StatusNotifierWatcher) is on the session bus to show the icon.
    virtual bool host_present() const = 0;
};

// A StatusNotifierItem through AppIndicator, the same on X11 and Wayland; the icon's PNG is written
// into `cache_dir`, where the tray host reads it.
std::expected<std::unique_ptr<Tray>, std::string> create_appindicator_tray(const TrayConfig& config,
                                                                           TrayCallbacks callbacks,
                                                                           const std::string& cache_dir);

}  // namespace tarvik::platform
