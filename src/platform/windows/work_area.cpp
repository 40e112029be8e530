#include "platform/windows/work_area.hpp"

#include <shellscalingapi.h>

#include "platform/windows/wide.hpp"

namespace tarvik::platform {

std::expected<WorkArea, std::string> primary_work_area() {
    // SPI_GETWORKAREA is the primary monitor's work area.
    WorkArea area;
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area.rect, 0) == FALSE) {
        return std::unexpected("no primary monitor: " + system_error_text(GetLastError()));
    }
    // The primary monitor is the one holding the screen origin.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    UINT dpi_x = 0;
    UINT dpi_y = 0;
    if (monitor != nullptr && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) &&
        dpi_x > 0) {
        area.scale = static_cast<double>(dpi_x) / USER_DEFAULT_SCREEN_DPI;
    }
    return area;
}

}  // namespace tarvik::platform
