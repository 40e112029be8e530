#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarvik::platform {

// "CmdOrCtrl+Shift+Space" -> "<Ctrl><Shift>space": the cross-platform notation of the shortcut turned
// into the GTK accelerator syntax that the X11 key grab understands.
std::expected<std::string, std::string> to_gtk_accelerator(std::string_view accelerator);

}  // namespace tarvik::platform
