#pragma once

#include "platform/screen_capture.hpp"

namespace tarvik::platform {

// The first monitor XRandR lists, read from the X root window of the environment's DISPLAY.
std::expected<RgbaImage, CaptureFailure> capture_x11_first_monitor(const EnvLookup& env);

// The desktop's Screenshot portal on the environment's session bus, cropped to the first output the
// Wayland compositor lists. The portal's own file is removed where it lies in a temporary folder.
std::expected<RgbaImage, CaptureFailure> capture_portal_first_monitor(const EnvLookup& env);

}  // namespace tarvik::platform
