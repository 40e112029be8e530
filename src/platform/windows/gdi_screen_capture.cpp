// The first monitor copied through GDI: the monitors in the order EnumDisplayMonitors lists them, the
// pixels blitted from the screen into a 32-bit top-down DIB and turned from its BGRX into RGBA.
#include <windows.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/screen_capture.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

BOOL CALLBACK collect_monitor(HMONITOR, HDC, LPRECT rect, LPARAM data) {
    reinterpret_cast<std::vector<RECT>*>(data)->push_back(*rect);
    return TRUE;
}

CaptureFailure failure(CaptureFailure::Step step, std::string_view call) {
    return {step, std::string(call) + ": " + system_error_text(GetLastError())};
}

struct ScreenDc {
    HDC dc = GetDC(nullptr);
    ~ScreenDc() {
        if (dc != nullptr) {
            ReleaseDC(nullptr, dc);
        }
    }
};

// Monitor rectangles in physical pixels: a program that has not declared itself DPI-aware is shown
// a scaled, smaller desktop on a high-DPI monitor. The thread's awareness is restored afterwards.
class PhysicalPixels {
  public:
    PhysicalPixels() : previous_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
    ~PhysicalPixels() {
        if (previous_ != nullptr) {
            SetThreadDpiAwarenessContext(previous_);
        }
    }
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;

  private:
    DPI_AWARENESS_CONTEXT previous_;
};

}  // namespace

// The environment plays no part: every desktop session on Windows can be read through GDI.
std::expected<RgbaImage, CaptureFailure> capture_first_monitor(const EnvLookup&) {
    const PhysicalPixels physical;
    std::vector<RECT> monitors;
    if (!EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors))) {
        return std::unexpected(failure(CaptureFailure::Step::Monitor, "EnumDisplayMonitors"));
    }
    if (monitors.empty()) {
        return std::unexpected(CaptureFailure{CaptureFailure::Step::NoMonitor, "no monitor"});
    }
    const RECT area = monitors.front();
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;

    const ScreenDc screen;
    if (screen.dc == nullptr) {
        return std::unexpected(failure(CaptureFailure::Step::Capture, "GetDC"));
    }
    std::unique_ptr<std::remove_pointer_t<HDC>, decltype(&DeleteDC)> memory(CreateCompatibleDC(screen.dc),
                                                                            &DeleteDC);
    if (!memory) {
        return std::unexpected(failure(CaptureFailure::Step::Capture, "CreateCompatibleDC"));
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows, as RGBA pictures are stored
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    std::unique_ptr<std::remove_pointer_t<HBITMAP>, decltype(&DeleteObject)> bitmap(
        CreateDIBSection(screen.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0), &DeleteObject);
    if (!bitmap || bits == nullptr) {
        return std::unexpected(failure(CaptureFailure::Step::Capture, "CreateDIBSection"));
    }
    const HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
    // CAPTUREBLT takes in layered windows (tooltips, translucent panels) as the user sees them.
    const BOOL copied =
        BitBlt(memory.get(), 0, 0, width, height, screen.dc, area.left, area.top, SRCCOPY | CAPTUREBLT);
    SelectObject(memory.get(), previous);
    if (!copied) {
        return std::unexpected(failure(CaptureFailure::Step::Capture, "BitBlt"));
    }
    GdiFlush();

    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.data.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    const auto* source = static_cast<const std::uint8_t*>(bits);
    for (std::size_t i = 0; i < image.data.size(); i += 4) {
        image.data[i] = source[i + 2];
        image.data[i + 1] = source[i + 1];
        image.data[i + 2] = source[i];
        image.data[i + 3] = 0xFF;  // the screen has no transparency; GDI leaves this byte undefined
    }
    return image;
}

}  // namespace tarvik::platform
