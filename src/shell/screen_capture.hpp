#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "core/json.hpp"
#include "platform/environment.hpp"
#include "platform/screen_capture.hpp"

namespace tarvik::shell {

// What a capture needs from the world, handed in so that tests can choose the screen and the folder.
struct CaptureEnvironment {
    std::function<std::expected<platform::RgbaImage, platform::CaptureFailure>()> capture;
    platform::EnvLookup env;  // TMPDIR
    std::uint64_t pid = 0;
    std::int64_t now_ms = 0;  // wall-clock milliseconds since 1970
};

// "tarvik-shot-{pid}-{millis}.png" in $TMPDIR, else /tmp.
std::filesystem::path screenshot_path(const platform::EnvLookup& env, std::uint64_t pid, std::int64_t now_ms);

// The first monitor as a PNG: written to the temporary folder (a failed write still answers the path,
// since the picture itself travels inline) and answered as {path, base64, bytes}.
std::expected<core::Json, std::string> capture_screen(const CaptureEnvironment& world);

}  // namespace tarvik::shell
