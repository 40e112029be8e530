/*
 * Takes a screenshot through the supplied capture function, encodes it as PNG and returns it as
 * JSON with the picture in base64. A capture or encoding failure ends the call with an error,
 * while a failed file write is only logged.
 */
#include "shell/screen_capture.hpp"

#include <iostream>

#include "core/base64.hpp"
#include "core/files.hpp"
#include "core/png.hpp"
#include "platform/private_file.hpp"

namespace tarvik::shell {

std::filesystem::path screenshot_path(const platform::EnvLookup& env, std::uint64_t pid,
                                      std::int64_t now_ms) {
    const auto tmp = env("TMPDIR");
    // An empty TMPDIR counts as unset; an empty folder would make the path relative to the working
    // directory.
    const std::filesystem::path folder = tmp && !tmp->empty() ? core::path_from_utf8(*tmp) : "/tmp";
    return folder /
           ("tarvik-shot-" + std::to_string(pid) + "-" + std::to_string(now_ms < 0 ? 0 : now_ms) + ".png");
}

std::expected<core::Json, std::string> capture_screen(const CaptureEnvironment& world) {
    auto image = world.capture();
    if (!image) {
        const platform::CaptureFailure& failure = image.error();
        switch (failure.step) {
            case platform::CaptureFailure::Step::Monitor:
                return std::unexpected("monitor: " + failure.error);
            case platform::CaptureFailure::Step::NoMonitor:
                return std::unexpected(std::string("no monitor"));
            case platform::CaptureFailure::Step::Capture:
                // Leaves the switch for the shared return below, which also gives the function a
                // result for a step outside the listed ones.
                break;
        }
        return std::unexpected("capture: " + failure.error);
    }
    auto png = core::encode_png(image->width, image->height, image->data);
    if (!png) {
        return std::unexpected("png: " + png.error());
    }
    const std::filesystem::path path = screenshot_path(world.env, world.pid, world.now_ms);
    const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (auto written = platform::write_private_file(path, bytes); !written) {
        std::cerr << "[tarvik] screenshot not saved: write " << core::path_to_utf8(path) << ": "
                  << written.error() << "\n";
    }
    core::Json answer = core::Json::object();
    answer["path"] = core::path_to_utf8(path);
    answer["base64"] = core::base64_encode(*png);
    // The size of the PNG itself, not of the base64 text: 300 bytes travel as 400 characters.
    answer["bytes"] = png->size();
    return answer;
}

}  // namespace tarvik::shell
