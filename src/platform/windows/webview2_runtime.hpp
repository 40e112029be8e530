#pragma once

// The WebView2 loader DLL, loaded at run time from the program's own folder, and the check that a
// WebView2 runtime is installed. Linking the loader instead would stop a program without it before
// main, with no word to the user; this way each failure is a sentence the program can show.

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik::platform {

inline constexpr std::string_view kWebView2Download =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

struct WebView2Runtime {
    HMODULE loader = nullptr;
    // CreateCoreWebView2EnvironmentWithOptions, to be cast to its type where WebView2.h is included.
    FARPROC create_environment = nullptr;
    std::string version;  // of the installed runtime
};

// The text for a runtime that is absent or cannot start.
std::string runtime_missing_text(std::string_view detail);

// Loads WebView2Loader.dll from `folder` (the program's) and asks it for the installed runtime.
std::expected<WebView2Runtime, std::string> load_webview2_runtime(const std::filesystem::path& folder);

}  // namespace tarvik::platform
