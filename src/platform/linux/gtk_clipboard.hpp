#pragma once

#include <functional>

#include "platform/window.hpp"

namespace tarvik::platform {

// Asks the CLIPBOARD selection's owner for a picture, in any format GDK can load, as RGBA.
void read_clipboard_image_gtk(std::function<void(ClipboardImage)> done);

}  // namespace tarvik::platform
