#pragma once

// The global shortcut through RegisterHotKey: the system sends WM_HOTKEY to the owner window, which
// forwards its messages to handle(). Registration fails when another program holds the combination.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accelerator.hpp"

namespace tarvik::platform {

struct WindowsHotkey {
    UINT modifiers = 0;  // MOD_CONTROL, MOD_SHIFT, MOD_ALT, MOD_WIN
    UINT virtual_key = 0;
};

WindowsHotkey to_windows_hotkey(const Accelerator& accelerator);

class GlobalHotkey {
  public:
    static std::expected<std::unique_ptr<GlobalHotkey>, std::string> register_for(
        HWND owner, std::string_view accelerator, std::function<void()> on_press);
    ~GlobalHotkey();
    GlobalHotkey(const GlobalHotkey&) = delete;
    GlobalHotkey& operator=(const GlobalHotkey&) = delete;

    std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam);

  private:
    GlobalHotkey(HWND owner, std::function<void()> on_press)
        : owner_(owner), on_press_(std::move(on_press)) {}

    HWND owner_;
    std::function<void()> on_press_;
};

}  // namespace tarvik::platform
