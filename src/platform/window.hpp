#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/png.hpp"

namespace tarvik::platform {

// What the file dialog ended with: the chosen path, nothing when the user cancelled, or an error.
using FileChoice = std::expected<std::optional<std::string>, std::string>;

// The picture on the clipboard, nothing when it holds none, or an error.
using ClipboardImage = std::expected<std::optional<core::RgbaPixels>, std::string>;

struct MonitorInfo {
    std::int32_t width = 0;  // physical pixels
    std::int32_t height = 0;
    double scale = 1.0;
};

// The one panel window. Sizes and positions are physical pixels of the outer window; every call runs
// on the event-loop thread.
class PanelWindow {
  public:
    virtual ~PanelWindow() = default;
    virtual std::expected<void, std::string> show() = 0;
    virtual std::expected<void, std::string> hide() = 0;
    virtual std::expected<void, std::string> focus() = 0;
    virtual std::expected<void, std::string> set_always_on_top(bool on_top) = 0;
    virtual std::expected<void, std::string> set_size(std::int32_t width, std::int32_t height) = 0;
    virtual std::expected<void, std::string> set_position(std::int32_t x, std::int32_t y) = 0;
    virtual std::expected<MonitorInfo, std::string> primary_monitor() = 0;
    // The system's dialog for choosing one existing file, over the panel. It returns at once; `done` is
    // called once, on the event-loop thread, when the user has answered.
    virtual void choose_file(std::string_view title, std::function<void(FileChoice)> done) = 0;
    // The picture on the system clipboard, read without blocking; `done` is called once, on the
    // event-loop thread.
    virtual void read_clipboard_image(std::function<void(ClipboardImage)> done) = 0;
};

}  // namespace tarvik::platform
