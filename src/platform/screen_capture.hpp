#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/png.hpp"
#include "platform/environment.hpp"

namespace tarvik::platform {

// A picture of a screen, in the layout the PNG encoder takes; always opaque.
using RgbaImage = core::RgbaPixels;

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
