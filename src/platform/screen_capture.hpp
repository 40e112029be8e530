#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/environment.hpp"

namespace tarvik::platform {

// A picture of a screen: top-down rows, four bytes a pixel in red, green, blue, alpha order, opaque.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Where a capture failed, so that the command can name the step; `error` is the system's own text.
struct CaptureFailure {
    enum class Step { Monitor, NoMonitor, Capture };
    Step step = Step::Capture;
    std::string error;
};

// The whole first monitor, in the order the system lists its monitors, at full physical resolution.
// The environment says which display to read (and whether the session is one the capture can see).
std::expected<RgbaImage, CaptureFailure> capture_first_monitor(const EnvLookup& env);

}  // namespace tarvik::platform
