#include "platform/windows/panel_window.hpp"

#include <dwmapi.h>

#include <cmath>

#include "platform/windows/clipboard_image.hpp"
#include "platform/windows/file_dialog.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/work_area.hpp"

namespace tarvik::platform {
namespace {

constexpr wchar_t kWindowClass[] = L"TarvikPanel";
// Carries a heap-allocated task in its lParam.
constexpr UINT kTaskMessage = WM_APP + 1;

std::unexpected<std::string> last_error(std::string_view what) {
    return std::unexpected(std::string(what) + ": " + system_error_text(GetLastError()));
}

bool register_class(WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Black has no alpha: with blur-behind on, what the page leaves unpainted shows the desktop.
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = kWindowClass;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Lets the window's alpha channel through to the desktop: a blur-behind region that covers nothing
// blurs nothing but turns on per-pixel transparency. Where composition is off the window stays opaque.
void make_see_through(HWND window) {
    HRGN nothing = CreateRectRgn(0, 0, -1, -1);
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = nothing;
    (void)DwmEnableBlurBehindWindow(window, &blur);
    DeleteObject(nothing);
}

}  // namespace

Win32PanelWindow::Win32PanelWindow(const DesktopConfig& config) : config_(config) {}

std::expected<std::unique_ptr<Win32PanelWindow>, std::string> Win32PanelWindow::create(
    const DesktopConfig& config) {
    // Sizes and positions are physical pixels on every monitor; a process that already chose (a manifest,
    // an earlier call) keeps its choice.
    (void)SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (!register_class(&window_proc)) {
        return last_error("panel window class");
    }
    auto area = primary_work_area();
    if (!area) {
        return std::unexpected(area.error());
    }
    const auto width = static_cast<int>(std::lround(config.width * area->scale));
    const auto height = static_cast<int>(std::lround(config.height * area->scale));
    std::unique_ptr<Win32PanelWindow> panel(new Win32PanelWindow(config));
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kWindowClass, widen(config.title).c_str(),
                                  WS_POPUP | WS_CLIPCHILDREN, area->rect.right - width, area->rect.top, width,
                                  height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        return last_error("panel window");
    }
    panel->window_ = window;
    // Messages sent during creation go to the default handling; from here on they reach handle().
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(panel.get()));
    make_see_through(window);
    return panel;
}

Win32PanelWindow::~Win32PanelWindow() {
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

LRESULT CALLBACK Win32PanelWindow::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* panel = reinterpret_cast<Win32PanelWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return panel != nullptr ? panel->handle(message, wparam, lparam)
                            : DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32PanelWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTaskMessage) {
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    if (hook_) {
        if (auto answer = hook_(message, wparam, lparam)) {
            return *answer;
        }
    }
    switch (message) {
        case WM_CLOSE:
            // Alt+F4 and the like: the owner decides (it hides the panel); the window stays.
            if (on_close_) {
                on_close_();
            }
            return 0;
        case WM_MOVE:
            report_move();
            break;
        case WM_SIZE:
            if (on_resize_) {
                RECT client{};
                GetClientRect(window_, &client);
                on_resize_(client);
            }
            break;
        case WM_DPICHANGED: {
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

void Win32PanelWindow::report_move() {
    RECT outer{};
    auto area = primary_work_area();
    if (!area || GetWindowRect(window_, &outer) == FALSE) {
        return;
    }
    const POINT position = screen_to_work_area(*area, outer.left, outer.top);
    // A size change also sends WM_MOVE; only a new position is a move.
    if (last_position_ && last_position_->x == position.x && last_position_->y == position.y) {
        return;
    }
    last_position_ = position;
    if (on_move_) {
        on_move_(WindowMoved{position.x, position.y});
    }
}

void Win32PanelWindow::post(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    if (PostMessageW(window_, kTaskMessage, 0, reinterpret_cast<LPARAM>(boxed)) == FALSE) {
        delete boxed;
    }
}

std::expected<void, std::string> Win32PanelWindow::show() {
    ShowWindow(window_, SW_SHOW);
    return {};
}

std::expected<void, std::string> Win32PanelWindow::hide() {
    ShowWindow(window_, SW_HIDE);
    return {};
}

std::expected<void, std::string> Win32PanelWindow::focus() {
    // Windows lets a background process take the foreground only in some cases (the shortcut and the
    // tray count as the user's input); otherwise the window still comes to the top.
    BringWindowToTop(window_);
    SetForegroundWindow(window_);
    SetFocus(window_);
    return {};
}

std::expected<void, std::string> Win32PanelWindow::set_always_on_top(bool on_top) {
    if (SetWindowPos(window_, on_top ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE) == FALSE) {
        return last_error("always on top");
    }
    return {};
}

std::expected<void, std::string> Win32PanelWindow::set_size(std::int32_t width, std::int32_t height) {
    if (SetWindowPos(window_, nullptr, 0, 0, std::max(1, width), std::max(1, height),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) == FALSE) {
        return last_error("window size");
    }
    return {};
}

std::expected<void, std::string> Win32PanelWindow::set_position(std::int32_t x, std::int32_t y) {
    auto area = primary_work_area();
    if (!area) {
        return std::unexpected(area.error());
    }
    const POINT screen = work_area_to_screen(*area, x, y);
    if (SetWindowPos(window_, nullptr, screen.x, screen.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) == FALSE) {
        return last_error("window position");
    }
    return {};
}

std::expected<MonitorInfo, std::string> Win32PanelWindow::primary_monitor() {
    auto area = primary_work_area();
    if (!area) {
        return std::unexpected(area.error());
    }
    return MonitorInfo{area->rect.right - area->rect.left, area->rect.bottom - area->rect.top, area->scale};
}

void Win32PanelWindow::choose_file(std::string_view title, std::function<void(FileChoice)> done) {
    // The dialog runs its own message loop; started from a posted task, the caller returns first.
    post([this, title = std::string(title), done = std::move(done)] {
        done(choose_existing_file(window_, title));
    });
}

void Win32PanelWindow::read_clipboard_image(std::function<void(ClipboardImage)> done) {
    post([this, done = std::move(done)] { done(read_clipboard_dib(window_)); });
}

}  // namespace tarvik::platform
