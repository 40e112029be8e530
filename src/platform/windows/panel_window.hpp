#pragma once

// The panel's top-level window on Windows: no system frame, see-through where the page paints nothing,
// above other windows, without a taskbar button. It is created once and only shown and hidden; the
// system close gesture is reported, never obeyed. Positions are counted from the primary monitor's
// work area (work_area.hpp).

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.hpp"
#include "platform/window.hpp"

namespace tarvik::platform {

class Win32PanelWindow final : public PanelWindow {
  public:
    // A message the owner handles before the window does (tray, shortcut, tasks): an answer, or nothing
    // to let the window handle it.
    using MessageHook = std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)>;

    static std::expected<std::unique_ptr<Win32PanelWindow>, std::string> create(const DesktopConfig& config);
    ~Win32PanelWindow() override;
    Win32PanelWindow(const Win32PanelWindow&) = delete;
    Win32PanelWindow& operator=(const Win32PanelWindow&) = delete;

    HWND handle() const { return window_; }
    void set_message_hook(MessageHook hook) { hook_ = std::move(hook); }
    void set_move_handler(std::function<void(WindowMoved)> handler) { on_move_ = std::move(handler); }
    void set_close_handler(std::function<void()> handler) { on_close_ = std::move(handler); }
    // The client area changed size (the web view follows it).
    void set_resize_handler(std::function<void(RECT client)> handler) { on_resize_ = std::move(handler); }

    std::expected<void, std::string> show() override;
    std::expected<void, std::string> hide() override;
    std::expected<void, std::string> focus() override;
    std::expected<void, std::string> set_always_on_top(bool on_top) override;
    std::expected<void, std::string> set_size(std::int32_t width, std::int32_t height) override;
    std::expected<void, std::string> set_position(std::int32_t x, std::int32_t y) override;
    // The primary monitor's work area and scale.
    std::expected<MonitorInfo, std::string> primary_monitor() override;
    void choose_file(std::string_view title, std::function<void(FileChoice)> done) override;
    void read_clipboard_image(std::function<void(ClipboardImage)> done) override;

    // Runs a task on the window's thread after the current message; safe from any thread.
    void post(std::function<void()> task);

  private:
    explicit Win32PanelWindow(const DesktopConfig& config);
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void report_move();

    DesktopConfig config_;
    HWND window_ = nullptr;
    MessageHook hook_;
    std::function<void(WindowMoved)> on_move_;
    std::function<void()> on_close_;
    std::function<void(RECT)> on_resize_;
    std::optional<POINT> last_position_;
};

}  // namespace tarvik::platform
