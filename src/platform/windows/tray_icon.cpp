/*
 * Puts an icon with a popup menu in the notification area and turns messages of the owner window
 * into callbacks. create() prepares picture, menu and tooltip before add() registers the icon; if
 * a step fails, the destructor releases what was made so far. handle() answers nullopt for
 * messages that are not the icon's, so the owner can process them further. Picture and tooltip
 * stay in members because add() runs again after a taskbar restart.
 */
#include "platform/windows/tray_icon.hpp"

#include <shellapi.h>
#include <windowsx.h>

#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

constexpr UINT kIconId = 1;

// The shell knows the icon by window and id together, so adding, setting the version and deleting
// all start from this same pair.
NOTIFYICONDATAW icon_data(HWND owner) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = owner;
    data.uID = kIconId;
    return data;
}

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(HWND owner, const TrayConfig& config,
                                                                       TrayCallbacks callbacks) {
    std::unique_ptr<TrayIcon> tray(new TrayIcon(owner, std::move(callbacks)));
    // The system reads a PNG given as icon resource bits (Windows Vista and later).
    auto* bits = reinterpret_cast<PBYTE>(const_cast<char*>(config.icon_png.data()));
    tray->icon_ = CreateIconFromResourceEx(bits, static_cast<DWORD>(config.icon_png.size()), TRUE, 0x00030000,
                                           GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                           LR_DEFAULTCOLOR);
    if (tray->icon_ == nullptr) {
        return std::unexpected("the icon picture cannot be read: " + system_error_text(GetLastError()));
    }
    tray->menu_ = CreatePopupMenu();
    if (tray->menu_ == nullptr) {
        return std::unexpected("menu: " + system_error_text(GetLastError()));
    }
    for (const auto& item : config.items) {
        // The command follows from the ids stored so far, so the third item gets 0x7102 and
        // handle() turns that back into index 2.
        const auto command = kFirstCommand + static_cast<UINT>(tray->item_ids_.size());
        if (AppendMenuW(tray->menu_, MF_STRING, command, widen(item.label).c_str()) == FALSE) {
            return std::unexpected("menu item \"" + item.label + "\": " + system_error_text(GetLastError()));
        }
        tray->item_ids_.push_back(item.id);
    }
    // The tooltip holds at most 127 characters.
    tray->tooltip_ = widen(config.tooltip).substr(0, 127);
    tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (auto added = tray->add(); !added) {
        return std::unexpected(added.error());
    }
    return tray;
}

TrayIcon::~TrayIcon() {
    if (added_) {
        auto data = icon_data(owner_);
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (menu_ != nullptr) {
        DestroyMenu(menu_);
    }
    if (icon_ != nullptr) {
        DestroyIcon(icon_);
    }
}

std::expected<void, std::string> TrayIcon::add() {
    auto data = icon_data(owner_);
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kNotifyMessage;
    data.hIcon = icon_;
    // copy() writes no terminator; the zeroed structure supplies it, as the last element is left
    // untouched.
    tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
    if (Shell_NotifyIconW(NIM_ADD, &data) == FALSE) {
        return std::unexpected("the notification area refused the icon");
    }
    added_ = true;
    // Version 4: the notifications name the event in the low word and give the anchor point.
    data.uVersion = NOTIFYICON_VERSION_4;
    // The version belongs to the added icon, so it is set after each NIM_ADD; handle() unpacks its
    // parameters in this layout.
    Shell_NotifyIconW(NIM_SETVERSION, &data);
    return {};
}

std::optional<LRESULT> TrayIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kNotifyMessage && HIWORD(lparam) == kIconId) {
        switch (LOWORD(lparam)) {
            case WM_LBUTTONUP:
                if (callbacks_.on_primary_click) {
                    callbacks_.on_primary_click();
                }
                break;
            case WM_CONTEXTMENU:
                // The macros sign-extend, which keeps the negative coordinates of a monitor left
                // of or above the primary one.
                show_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
                break;
            default:
                break;
        }
        return 0;
    }
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
        const UINT command = LOWORD(wparam);
        // The lower bound is tested first because the subtraction is unsigned and would wrap for
        // smaller commands.
        if (command >= kFirstCommand && command - kFirstCommand < item_ids_.size()) {
            if (callbacks_.on_item) {
                callbacks_.on_item(item_ids_[command - kFirstCommand]);
            }
            return 0;
        }
    }
    // A failed registration leaves 0, which is also WM_NULL, the message show_menu() posts; the
    // second test keeps that from adding the icon again.
    if (message == taskbar_created_ && taskbar_created_ != 0) {
        // Explorer restarted and forgot every icon.
        added_ = false;
        (void)add();
        return 0;
    }
    return std::nullopt;
}

void TrayIcon::show_menu(POINT at) {
    // Without the foreground the menu would not close when the user clicks elsewhere; the empty message
    // afterwards makes the system notice the menu has gone.
    SetForegroundWindow(owner_);
    // Without TPM_RETURNCMD the choice reaches the owner as WM_COMMAND, which handle() maps to an
    // item.
    TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, owner_, nullptr);
    PostMessageW(owner_, WM_NULL, 0, 0);
}

}  // namespace tarvik::platform
