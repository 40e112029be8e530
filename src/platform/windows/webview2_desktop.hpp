#pragma once

// The web-view shell on Windows: the panel window hosting WebView2, the notification-area icon and the
// global shortcut, around one Win32 message loop.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace tarvik::platform {

// Where a link the panel does not open itself (target="_blank") goes: the desktop's default handler in
// the program.
using OpenOutside = std::function<void(std::string_view uri)>;

// create_desktop with its parts named: the folder holding WebView2Loader.dll (the program's own) and the
// handler for outside links. Fails with a sentence for the user when the loader or the runtime is
// missing.
std::expected<std::unique_ptr<Desktop>, std::string> create_webview2_desktop(
    const DesktopConfig& config, AssetLookup assets, OpenOutside open_outside,
    const std::filesystem::path& loader_folder);

}  // namespace tarvik::platform
