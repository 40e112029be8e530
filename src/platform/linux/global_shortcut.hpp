#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace tarvik::platform {

// A global shortcut held for as long as the object lives; its presses reach `on_press` on the
// event-loop thread.
class GlobalShortcut {
  public:
    virtual ~GlobalShortcut() = default;
    virtual ShortcutState state() const = 0;
};

// X11: a key grab on the root window (keybinder). Fails when another program holds the keys.
std::expected<std::unique_ptr<GlobalShortcut>, std::string> grab_x11_shortcut(std::string_view accelerator,
                                                                              std::function<void()> on_press);

// Wayland: the desktop portal's GlobalShortcuts. Fails only on an accelerator it cannot write; whether
// the desktop binds it is answered later, through state().
std::expected<std::unique_ptr<GlobalShortcut>, std::string> bind_portal_shortcut(
    std::string_view accelerator, std::function<void()> on_press);

}  // namespace tarvik::platform
