// The shell's entry to the Windows host: the loader beside the program, outside links to the desktop's
// default handler.

#include "platform/opener.hpp"
#include "platform/paths.hpp"
#include "platform/windows/webview2_desktop.hpp"

namespace tarvik::platform {

std::expected<std::unique_ptr<Desktop>, std::string> create_desktop(const DesktopConfig& config,
                                                                    AssetLookup assets) {
    auto program = current_executable();
    if (!program) {
        return std::unexpected(program.error());
    }
    return create_webview2_desktop(
        config, std::move(assets), [](std::string_view uri) { (void)open_with_default_handler(uri); },
        program->parent_path());
}

}  // namespace tarvik::platform
