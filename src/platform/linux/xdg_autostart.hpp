#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/autostart.hpp"
#include "platform/environment.hpp"

namespace tarvik::platform {

// The folder where per-user start-up entries are registered ($XDG_CONFIG_HOME/autostart).
std::expected<std::filesystem::path, std::string> autostart_dir(const EnvLookup& env);

// Autostart as an XDG autostart entry, "<dir>/tarvik.desktop". A session manager skips entries that
// say Hidden=true, so such an entry reads as switched off.
class XdgAutostart final : public Autostart {
  public:
    XdgAutostart(std::filesystem::path autostart_dir, std::filesystem::path program,
                 std::vector<std::string> args);

    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;
    std::expected<bool, std::string> is_enabled() override;

    std::filesystem::path entry_path() const { return dir_ / "tarvik.desktop"; }

  private:
    std::filesystem::path dir_;
    std::filesystem::path program_;
    std::vector<std::string> args_;
};

// One argument of an Exec line, quoted by the desktop-entry rules when it needs it.
std::string quote_exec_argument(std::string_view argument);

// Whether the text of an entry leaves it active: a [Desktop Entry] group without Hidden=true.
bool desktop_entry_is_active(std::string_view text);

}  // namespace tarvik::platform
