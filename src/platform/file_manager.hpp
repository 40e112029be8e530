#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tarvik::platform {

// Shows a path in the desktop's file manager and returns without waiting for it: a file is shown
// selected in its folder, a folder is opened. The error is the system's text.
std::expected<void, std::string> show_in_file_manager(std::string_view path, bool select_file);

}  // namespace tarvik::platform
