// The panel's start on Windows up to the web view, as the program does it: the loader beside this
// program, and a failure reported to the user with a non-zero exit. The runtime tests start it under
// Wine, where no WebView2 runtime exists.

#include <windows.h>

#include <filesystem>

#include "platform/paths.hpp"
#include "platform/windows/start_failure.hpp"
#include "platform/windows/webview2_desktop.hpp"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/) {
    using namespace tarvik::platform;
    auto program = current_executable();
    if (!program) {
        return report_start_failure(program.error());
    }
    DesktopConfig config;
    config.title = "Tarvik";
    config.width = 380;
    config.height = 1080;
    config.start_url = "app://localhost/index.html";
    auto desktop = create_webview2_desktop(
        config, [](std::string_view) { return std::optional<Asset>(); }, [](std::string_view) {},
        program->parent_path());
    if (!desktop) {
        return report_start_failure(desktop.error());
    }
    return 0;
}
