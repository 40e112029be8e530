#pragma once

// Where the panel may be: the primary monitor's work area (the screen less the taskbar), in physical
// pixels, and the monitor's scale. The panel's coordinates count from the work area's top-left corner,
// so the shell's right-edge placement never puts the panel under a taskbar at the top or left.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>

namespace tarvik::platform {

struct WorkArea {
    RECT rect{};         // screen coordinates
    double scale = 1.0;  // the monitor's DPI over 96
};

std::expected<WorkArea, std::string> primary_work_area();

inline POINT work_area_to_screen(const WorkArea& area, std::int32_t x, std::int32_t y) {
    return POINT{area.rect.left + x, area.rect.top + y};
}

inline POINT screen_to_work_area(const WorkArea& area, LONG x, LONG y) {
    return POINT{x - area.rect.left, y - area.rect.top};
}

}  // namespace tarvik::platform
