#pragma once

#include <windows.h>

#include "platform/window.hpp"

namespace tarvik::platform {

// The picture on the clipboard as RGBA pixels, from its device-independent bitmap; nothing when the
// clipboard holds no picture.
ClipboardImage read_clipboard_dib(HWND owner);

}  // namespace tarvik::platform
