// The GDI capture of the first monitor, read back from a window of a known colour drawn on the X server
// Wine shows its windows on (Xvfb in the test stage). Without a display Wine cannot make windows at all.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <chrono>
#include <thread>

#include "platform/environment.hpp"
#include "platform/screen_capture.hpp"

namespace tarvik::platform {
namespace {

// Each channel different, so a swapped red and blue shows.
constexpr COLORREF kColour = RGB(0x20, 0x80, 0xE0);

class ColouredWindow {
  public:
    ColouredWindow(int x, int y, int width, int height) {
        brush_ = CreateSolidBrush(kColour);
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hbrBackground = brush_;
        window_class.lpszClassName = L"TarvikCaptureTest";
        RegisterClassW(&window_class);
        window_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, L"TarvikCaptureTest", L"",
                                  WS_POPUP | WS_VISIBLE, x, y, width, height, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    }
    ~ColouredWindow() {
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
        UnregisterClassW(L"TarvikCaptureTest", GetModuleHandleW(nullptr));
        DeleteObject(brush_);
    }
    ColouredWindow(const ColouredWindow&) = delete;
    ColouredWindow& operator=(const ColouredWindow&) = delete;

    HWND handle() const { return window_; }

    // Lets the window reach the X server and be painted: until its corners and middle show its colour on
    // the screen, or 10 s. A fixed half second was sometimes too short: the capture read the window
    // still black.
    void settle() const {
        UpdateWindow(window_);
        RECT rect{};
        GetWindowRect(window_, &rect);
        HDC screen = GetDC(nullptr);
        const auto painted = [&] {
            for (const auto& [x, y] :
                 {std::pair{rect.left, rect.top}, std::pair{rect.right - 1, rect.bottom - 1},
                  std::pair{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}}) {
                if (GetPixel(screen, x, y) != kColour) {
                    return false;
                }
            }
            return true;
        };
        for (int i = 0; i < 1000 && !painted(); ++i) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ReleaseDC(nullptr, screen);
    }

  private:
    HBRUSH brush_ = nullptr;
    HWND window_ = nullptr;
};

BOOL CALLBACK first_monitor(HMONITOR, HDC, LPRECT rect, LPARAM data) {
    *reinterpret_cast<RECT*>(data) = *rect;
    return FALSE;
}

TEST(WindowsScreenCapture, TheFirstMonitorReadsBackWhatIsShown) {
    if (!process_environment()("DISPLAY")) {
        GTEST_SKIP() << "no X display for Wine's windows";
    }
    RECT monitor{};
    EnumDisplayMonitors(nullptr, nullptr, first_monitor, reinterpret_cast<LPARAM>(&monitor));
    const ColouredWindow window(monitor.left + 40, monitor.top + 30, 200, 120);
    ASSERT_NE(window.handle(), nullptr);
    window.settle();

    const auto image = capture_first_monitor(process_environment());
    ASSERT_TRUE(image.has_value()) << image.error().error;
    ASSERT_EQ(image->width, static_cast<std::uint32_t>(monitor.right - monitor.left));
    ASSERT_EQ(image->height, static_cast<std::uint32_t>(monitor.bottom - monitor.top));
    ASSERT_EQ(image->data.size(), std::size_t{image->width} * image->height * 4);
    const auto pixel = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &image->data[(std::size_t{y} * image->width + x) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // Inside the window, at its corners and in the middle.
    for (const auto& [x, y] : {std::pair{40U, 30U}, std::pair{239U, 149U}, std::pair{140U, 90U}}) {
        EXPECT_EQ(pixel(x, y), (std::array<int, 4>{0x20, 0x80, 0xE0, 0xFF})) << x << "," << y;
    }
    // Just outside it is something else, and every pixel is opaque.
    EXPECT_NE(pixel(39, 29), (std::array<int, 4>{0x20, 0x80, 0xE0, 0xFF}));
    for (std::size_t i = 3; i < image->data.size(); i += 4) {
        ASSERT_EQ(image->data[i], 0xFF) << "pixel " << i / 4;
    }
}

}  // namespace
}  // namespace tarvik::platform
