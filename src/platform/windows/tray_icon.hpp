#pragma once

// The notification-area icon with its menu. Its owner window forwards its messages to handle(): the
// icon's notifications, the menu's commands and the taskbar's restart (the icon is then added again).

#include <windows.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace tarvik::platform {

class TrayIcon {
  public:
    // The message the icon's notifications arrive with at the owner window.
    static constexpr UINT kNotifyMessage = WM_APP + 2;
    // Menu items carry the command kFirstCommand + their index.
    static constexpr UINT kFirstCommand = 0x7100;

    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(HWND owner, const TrayConfig& config,
                                                                        TrayCallbacks callbacks);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    std::optional<LRESULT> handle(UINT message, WPARAM wparam, LPARAM lparam);

  private:
    TrayIcon(HWND owner, TrayCallbacks callbacks) : owner_(owner), callbacks_(std::move(callbacks)) {}
    std::expected<void, std::string> add();
    void show_menu(POINT at);

    HWND owner_;
    TrayCallbacks callbacks_;
    std::vector<std::string> item_ids_;
    std::wstring tooltip_;
    HICON icon_ = nullptr;
    HMENU menu_ = nullptr;
    UINT taskbar_created_ = 0;
    bool added_ = false;
};

}  // namespace tarvik::platform
