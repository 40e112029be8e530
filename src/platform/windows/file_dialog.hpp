#pragma once

#include <windows.h>

#include <string_view>

#include "platform/window.hpp"

namespace tarvik::platform {

// The system's dialog for one existing file, modal over `owner`; nothing when the user cancelled.
FileChoice choose_existing_file(HWND owner, std::string_view title);

}  // namespace tarvik::platform
