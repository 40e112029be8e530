// The panel window, its notification-area icon and its global shortcut under Wine on Xvfb, with the
// classes the panel uses and no web view (Wine has no WebView2 runtime): the window's style and its
// placement counted from the work area, the close gesture reported and refused, the icon added, clicked,
// its menu answering and the icon removed, the shortcut delivered, with a second claim on it refused,
// and clipboard pictures read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include "platform/session_instance.hpp"
#include "platform/windows/clipboard_image.hpp"
#include "platform/windows/global_hotkey.hpp"
#include "platform/windows/panel_window.hpp"
#include "platform/windows/tray_icon.hpp"
#include "platform/windows/work_area.hpp"

namespace tarvik::platform {
namespace {

using ::testing::HasSubstr;

// Runs the thread's messages until `done` or the time limit.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds within = std::chrono::seconds(5)) {
    const auto limit = std::chrono::steady_clock::now() + within;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    return true;
}

DesktopConfig sized(std::string title, std::int32_t width, std::int32_t height) {
    DesktopConfig config;
    config.title = std::move(title);
    config.width = width;
    config.height = height;
    return config;
}

std::string icon_png() {
    std::ifstream in(std::string(TARVIK_SOURCE_DIR) + "/web/public/icon.png", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TrayConfig tray_config(std::string icon) {
    return TrayConfig{
        .id = "tarvik-tray",
        .tooltip = "Tarvik",
        .icon_png = std::move(icon),
        .items = {{"show", "Show"}, {"hide", "Hide"}, {"settings", "Settings"}, {"quit", "Quit"}}};
}

// Whether the notification area holds our icon: only a present icon can be modified.
bool icon_present(HWND owner) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = owner;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

class PanelHost : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (display == nullptr || *display == '\0') {
            GTEST_SKIP() << "needs an X display (scripts/windows-test.sh starts Xvfb)";
        }
        auto made = Win32PanelWindow::create(sized("Tarvik", 380, 600));
        ASSERT_TRUE(made.has_value()) << made.error();
        window = std::move(*made);
        window->set_message_hook(
            [this](UINT message, WPARAM wparam, LPARAM lparam) -> std::optional<LRESULT> {
                if (tray) {
                    if (auto handled = tray->handle(message, wparam, lparam)) {
                        return handled;
                    }
                }
                return hotkey ? hotkey->handle(message, wparam, lparam) : std::nullopt;
            });
    }

    std::unique_ptr<Win32PanelWindow> window;
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<GlobalHotkey> hotkey;
};

TEST_F(PanelHost, IsAFramelessToolWindowAboveOthersThatHidesInsteadOfClosing) {
    const HWND handle = window->handle();
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_STYLE));
    const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(handle, GWL_EXSTYLE));
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU));
    EXPECT_TRUE(ex_style & WS_EX_TOPMOST);
    EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);  // no taskbar button

    ASSERT_TRUE(window->show());
    int closes = 0;
    window->set_close_handler([&] { ++closes; });
    SendMessageW(handle, WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_TRUE(IsWindowVisible(handle));

    ASSERT_TRUE(window->hide());
    EXPECT_FALSE(IsWindowVisible(handle));
    ASSERT_TRUE(window->set_always_on_top(false));
    EXPECT_FALSE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ASSERT_TRUE(window->set_always_on_top(true));
    EXPECT_TRUE(GetWindowLongPtrW(handle, GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST_F(PanelHost, PlacesAndReportsPositionsFromThePrimaryWorkArea) {
    RECT system_area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &system_area, 0));
    auto monitor = window->primary_monitor();
    ASSERT_TRUE(monitor.has_value()) << monitor.error();
    EXPECT_EQ(monitor->width, system_area.right - system_area.left);
    EXPECT_EQ(monitor->height, system_area.bottom - system_area.top);
    EXPECT_GT(monitor->scale, 0.0);

    std::vector<WindowMoved> moves;
    window->set_move_handler([&](WindowMoved moved) { moves.push_back(moved); });
    ASSERT_TRUE(window->show());
    // The shell's placement: the panel's width at the right edge, the full height, a saved top.
    const int width = 380;
    ASSERT_TRUE(window->set_size(width, monitor->height));
    ASSERT_TRUE(window->set_position(monitor->width - width, 0));
    RECT outer{};
    GetWindowRect(window->handle(), &outer);
    EXPECT_EQ(outer.left, system_area.right - width);
    EXPECT_EQ(outer.top, system_area.top);
    EXPECT_EQ(outer.right, system_area.right);
    EXPECT_EQ(outer.bottom, system_area.bottom);

    ASSERT_TRUE(window->set_position(monitor->width - width, 120));
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().x, monitor->width - width);
    EXPECT_EQ(moves.back().y, 120);
    // A size change alone is no move.
    const auto before = moves.size();
    ASSERT_TRUE(window->set_size(width, 500));
    EXPECT_EQ(moves.size(), before);
}

// A taskbar along the top: the panel's top edge at 0 sits right under it.
TEST_F(PanelHost, AWorkAreaBelowATopTaskbarMovesTheOrigin) {
    RECT screen_area{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &screen_area, 0));
    RECT below_taskbar = screen_area;
    below_taskbar.top += 40;
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &below_taskbar, 0));
    auto area = primary_work_area();
    auto monitor = window->primary_monitor();
    std::vector<WindowMoved> moves;
    window->set_move_handler([&](WindowMoved moved) { moves.push_back(moved); });
    const bool placed = window->set_position(10, 0).has_value();
    RECT outer{};
    GetWindowRect(window->handle(), &outer);
    SystemParametersInfoW(SPI_SETWORKAREA, 0, &screen_area, 0);

    ASSERT_TRUE(area.has_value());
    EXPECT_TRUE(EqualRect(&area->rect, &below_taskbar));
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(monitor->height, below_taskbar.bottom - below_taskbar.top);
    ASSERT_TRUE(placed);
    EXPECT_EQ(outer.left, below_taskbar.left + 10);
    EXPECT_EQ(outer.top, below_taskbar.top);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().x, 10);
    EXPECT_EQ(moves.back().y, 0);
}

TEST_F(PanelHost, TrayIconTogglesOnLeftClickAndItsMenuReachesTheItems) {
    std::vector<std::string> chosen;
    int clicks = 0;
    auto made =
        TrayIcon::create(window->handle(), tray_config(icon_png()),
                         TrayCallbacks{.on_item = [&](std::string_view id) { chosen.emplace_back(id); },
                                       .on_primary_click = [&] { ++clicks; }});
    ASSERT_TRUE(made.has_value()) << made.error();
    tray = std::move(*made);
    EXPECT_TRUE(icon_present(window->handle()));

    // What the notification area sends (version 4): the event in the low word, the icon in the high one.
    const HWND handle = window->handle();
    SendMessageW(handle, TrayIcon::kNotifyMessage, 0, MAKELPARAM(WM_LBUTTONDOWN, 1));
    EXPECT_EQ(clicks, 0);  // the press alone does nothing; the release toggles
    SendMessageW(handle, TrayIcon::kNotifyMessage, 0, MAKELPARAM(WM_LBUTTONUP, 1));
    SendMessageW(handle, TrayIcon::kNotifyMessage, 0, MAKELPARAM(WM_RBUTTONUP, 1));
    SendMessageW(handle, TrayIcon::kNotifyMessage, 0, MAKELPARAM(WM_LBUTTONUP, 2));  // not our icon
    EXPECT_EQ(clicks, 1);

    // The menu opened as by a right click; the user goes down to the fourth item and confirms it.
    std::thread user([] {
        HWND menu = nullptr;
        for (int tries = 0; tries < 500 && menu == nullptr; ++tries) {
            Sleep(10);
            menu = FindWindowW(L"#32768", nullptr);
        }
        for (int i = 0; i < 4; ++i) {
            PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        }
        PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    });
    SendMessageW(handle, TrayIcon::kNotifyMessage, MAKEWPARAM(600, 400), MAKELPARAM(WM_CONTEXTMENU, 1));
    user.join();
    EXPECT_TRUE(pump_until([&] { return !chosen.empty(); }));
    EXPECT_EQ(chosen, std::vector<std::string>{"quit"});

    tray.reset();
    EXPECT_FALSE(icon_present(handle));
}

TEST_F(PanelHost, TrayRefusesAPictureItCannotRead) {
    auto made = TrayIcon::create(window->handle(), tray_config("not a picture"), TrayCallbacks{});
    ASSERT_FALSE(made.has_value());
    EXPECT_THAT(made.error(), HasSubstr("icon"));
    EXPECT_FALSE(icon_present(window->handle()));
}

TEST_F(PanelHost, ShortcutArrivesAndASecondClaimIsRefused) {
    int presses = 0;
    auto made = GlobalHotkey::register_for(window->handle(), "CmdOrCtrl+Shift+Space", [&] { ++presses; });
    ASSERT_TRUE(made.has_value()) << made.error();
    hotkey = std::move(*made);

    // Another program's claim on the same keys: a second window of ours stands in for it.
    auto other = Win32PanelWindow::create(sized("other", 100, 100));
    ASSERT_TRUE(other.has_value());
    auto second = GlobalHotkey::register_for((*other)->handle(), "Ctrl+Shift+Space", [] {});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "the global shortcut Ctrl+Shift+Space is already taken by another program");
    EXPECT_FALSE(GlobalHotkey::register_for(window->handle(), "Ctrl+Hyper+Space", [] {}).has_value());

    // Under X11 the keys reach Wine only while one of its windows has the focus, which follows the
    // pointer on a screen without a window manager.
    ASSERT_TRUE(window->show());
    RECT outer{};
    GetWindowRect(window->handle(), &outer);
    SetCursorPos((outer.left + outer.right) / 2, (outer.top + outer.bottom) / 2);
    (void)pump_until([] { return false; }, std::chrono::milliseconds(200));  // the pointer's move lands
    std::vector<INPUT> keys;
    for (const WORD key : {WORD{VK_CONTROL}, WORD{VK_SHIFT}, WORD{VK_SPACE}}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        keys.push_back(input);
    }
    for (const WORD key : {WORD{VK_SPACE}, WORD{VK_SHIFT}, WORD{VK_CONTROL}}) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        keys.push_back(input);
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT)), keys.size());
    EXPECT_TRUE(pump_until([&] { return presses > 0; }));
    EXPECT_EQ(presses, 1);

    // Once released, the keys are free for another program.
    hotkey.reset();
    auto again = GlobalHotkey::register_for((*other)->handle(), "Ctrl+Shift+Space", [] {});
    EXPECT_TRUE(again.has_value());
}

// Puts a device-independent bitmap (header, then rows as given) on the clipboard.
void put_dib(HWND owner, LONG width, LONG height, WORD bits, const std::vector<std::uint8_t>& rows) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
    header.biCompression = BI_RGB;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(header) + rows.size());
    auto* bytes = static_cast<std::uint8_t*>(GlobalLock(memory));
    std::memcpy(bytes, &header, sizeof(header));
    std::memcpy(bytes + sizeof(header), rows.data(), rows.size());
    GlobalUnlock(memory);
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    ASSERT_NE(SetClipboardData(CF_DIB, memory), nullptr);
    CloseClipboard();
}

TEST_F(PanelHost, ClipboardPicturesBecomeTopDownRgba) {
    const HWND owner = window->handle();
    ASSERT_TRUE(OpenClipboard(owner));
    EmptyClipboard();
    CloseClipboard();
    auto nothing = read_clipboard_dib(owner);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(nothing->has_value());

    // 24 bits, bottom-up, rows padded to four bytes: the last row in memory is the top one.
    put_dib(owner, 2, 2, 24,
            {0, 0, 255, 0, 255, 0, 0, 0, /* bottom: red, green */
             255, 0, 0, 255, 255, 255, 0, 0 /* top: blue, white */});
    auto bottom_up = read_clipboard_dib(owner);
    ASSERT_TRUE(bottom_up.has_value() && bottom_up->has_value());
    EXPECT_EQ((*bottom_up)->width, 2U);
    EXPECT_EQ((*bottom_up)->height, 2U);
    EXPECT_EQ((*bottom_up)->data, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 255,  //
                                                             255, 0, 0, 255, 0, 255, 0, 255}));

    // 32 bits, top-down (negative height); the fourth byte is no alpha, so the pixels are opaque.
    put_dib(owner, 1, -2, 32, {10, 20, 30, 0, 40, 50, 60, 0});
    auto top_down = read_clipboard_dib(owner);
    ASSERT_TRUE(top_down.has_value() && top_down->has_value());
    EXPECT_EQ((*top_down)->data, (std::vector<std::uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
}

TEST(SessionInstance, ALaterStartHandsItsCommandLineToTheFirstAndEndsWithItsAnswer) {
    const std::string id = "app.tarvik.test." + std::to_string(GetCurrentProcessId());
    auto first = claim_session_instance(id, std::vector<std::string>{});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<SessionInstance>>(first));
    std::vector<std::vector<std::string>> received;
    std::get<std::unique_ptr<SessionInstance>>(first)->on_later_start(
        [&received](const std::vector<std::string>& args) {
            received.push_back(args);
            return static_cast<int>(received.size()) + 40;
        });

    // The later start comes from another thread, as from another process: the first one's thread
    // answers it from its message loop.
    std::optional<InstanceClaim> later;
    std::thread second([&] {
        later = claim_session_instance(id, std::vector<std::string>{"--toggle", "Привет", ""});
    });
    ASSERT_TRUE(pump_until([&] { return !received.empty(); }));
    second.join();
    ASSERT_TRUE(later.has_value() && std::holds_alternative<int>(*later));
    EXPECT_EQ(std::get<int>(*later), 41);
    EXPECT_EQ(received.front(), (std::vector<std::string>{"--toggle", "Привет", ""}));

    // Once the first has gone, the next start is the session's panel again.
    first = 0;
    auto next = claim_session_instance(id, std::vector<std::string>{});
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SessionInstance>>(next));
}

TEST(WindowsHotkey, NotationBecomesModifiersAndVirtualKey) {
    struct Case {
        const char* notation;
        UINT modifiers;
        UINT key;
    };
    const Case cases[] = {
        {"CmdOrCtrl+Shift+Space", MOD_CONTROL | MOD_SHIFT, VK_SPACE},
        {"alt+k", MOD_ALT, 'K'},
        {"Super+F12", MOD_WIN, VK_F12},
        {"Ctrl+7", MOD_CONTROL, '7'},
        {"Shift+Esc", MOD_SHIFT, VK_ESCAPE},
        {"Ctrl+Return", MOD_CONTROL, VK_RETURN},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.notation);
        ASSERT_TRUE(parsed.has_value()) << c.notation;
        const WindowsHotkey hotkey = to_windows_hotkey(*parsed);
        EXPECT_EQ(hotkey.modifiers, c.modifiers) << c.notation;
        EXPECT_EQ(hotkey.virtual_key, c.key) << c.notation;
    }
}

}  // namespace
}  // namespace tarvik::platform
