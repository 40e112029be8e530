/*
 * Connects the ways a user reaches the panel (command-line flags, tray, shortcut, window events)
 * to the show, hide and toggle functions. set_up runs the start-up steps in order, and
 * on_later_start maps the arguments of another start to an action on the running panel. The
 * handlers keep references to the context, and the tray's item handler also to the desktop, so
 * both must outlive them.
 */
#include "shell/startup.hpp"

#include <algorithm>

#include "shell/panel.hpp"

namespace tarvik::shell {

namespace {

bool has_flag(std::span<const std::string> args, std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

}  // namespace

bool has_minimized_flag(std::span<const std::string> args) {
    return has_flag(args, kMinimizedFlag);
}

bool asks_only_to_quit(std::span<const std::string> args) {
    return has_flag(args, kQuitFlag);
}

int on_later_start(ShellContext& context, platform::Desktop& desktop, std::span<const std::string> args) {
    // The order ranks the flags: quit beats toggle and toggle beats minimized, so "--minimized
    // --toggle" toggles. Errors from the window calls are dropped and the status stays 0.
    if (has_flag(args, kQuitFlag)) {
        desktop.quit(0);
    } else if (has_flag(args, kToggleFlag)) {
        (void)toggle_panel(context);
    } else if (!has_minimized_flag(args)) {
        (void)show_panel(context);
    }
    return 0;
}

// The ids are the strings on_tray_item compares, so a change is needed in both places; the labels
// play no part there.
platform::TrayConfig tray_config(std::string icon_png) {
    return platform::TrayConfig{
        .id = "tarvik-tray",
        .tooltip = "Tarvik — voice-first AI side panel",
        .icon_png = std::move(icon_png),
        .items = {{"show", "Показать Tarvik"},
                  {"hide", "Скрыть в трей"},
                  {"settings", "Настройки"},
                  {"quit", "Выход"}},
    };
}

void on_tray_item(ShellContext& context, platform::Desktop& desktop, std::string_view item_id) {
    if (item_id == "show") {
        (void)show_panel(context);
    } else if (item_id == "hide") {
        (void)hide_panel(context);
    } else if (item_id == "settings") {
        (void)show_panel(context);
        desktop.emit("tray-open-settings", nullptr);
    } else if (item_id == "quit") {
        desktop.quit(0);
    }
}

std::expected<void, std::string> set_up(ShellContext& context, platform::Desktop& desktop,
                                        std::span<const std::string> args, std::string icon_png,
                                        const std::function<void()>& start_supervisor) {
    // Comes first, so the supervisor has already been started when a tray or shortcut error makes
    // this function return early.
    start_supervisor();
    platform::TrayCallbacks callbacks{
        .on_item = [&context, &desktop](std::string_view id) { on_tray_item(context, desktop, id); },
        .on_primary_click = [&context] { (void)toggle_panel(context); },
    };
    if (auto tray = desktop.create_tray(tray_config(std::move(icon_png)), std::move(callbacks)); !tray) {
        return std::unexpected("tray: " + tray.error());
    }
    if (auto shortcut = desktop.register_shortcut(kShortcut, [&context] { (void)toggle_panel(context); });
        !shortcut) {
        return std::unexpected("global shortcut: " + shortcut.error());
    }
    // Placement comes before the hide, so a panel started minimized has been placed by the time it
    // is first shown.
    place_panel(context);
    if (has_minimized_flag(args)) {
        (void)hide_panel(context);
    }
    return {};
}

void attach_window_events(ShellContext& context, platform::Desktop& desktop) {
    desktop.set_move_handler(
        [&context](platform::WindowMoved move) { on_window_moved(context, move.x, move.y); });
    desktop.set_close_handler([&context] { (void)hide_panel(context); });
}

}  // namespace tarvik::shell
