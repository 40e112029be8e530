#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarvik::platform {

// A global shortcut as written in the cross-platform notation ("CmdOrCtrl+Shift+Space"), parsed once
// and turned into each system's own form.
struct Accelerator {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    // "space", "enter", "tab", "escape", "backspace", "delete", one lower-case letter or digit, or
    // "F1" to "F24".
    std::string key;
};

std::expected<Accelerator, std::string> parse_accelerator(std::string_view accelerator);

// "CmdOrCtrl+Shift+Space" -> "<Ctrl><Shift>space": the GTK accelerator syntax that the X11 key grab
// understands.
std::expected<std::string, std::string> to_gtk_accelerator(std::string_view accelerator);

// "CmdOrCtrl+Shift+Space" -> "CTRL+SHIFT+space": the preferred trigger of the desktop portal's global
// shortcuts (the freedesktop shortcuts notation: modifiers, then the key's keysym name).
std::expected<std::string, std::string> to_portal_trigger(std::string_view accelerator);

}  // namespace tarvik::platform
