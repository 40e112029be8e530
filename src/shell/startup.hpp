#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "shell/context.hpp"

namespace tarvik::shell {

inline constexpr std::string_view kShortcut = "CmdOrCtrl+Shift+Space";
inline constexpr std::string_view kMinimizedFlag = "--minimized";
// For a start while the panel already runs (a desktop's own key binding, a script): toggle the
// running panel, or end it as the tray's "Выход" does.
inline constexpr std::string_view kToggleFlag = "--toggle";
inline constexpr std::string_view kQuitFlag = "--quit";

bool has_minimized_flag(std::span<const std::string> args);

// A first start that only asks a running panel to quit: there is none, so nothing starts.
bool asks_only_to_quit(std::span<const std::string> args);

// What a later start in the session asks of the running panel: "--quit" ends it, "--toggle" toggles
// it, "--minimized" (autostart of a session where the panel already runs) does nothing, and a plain
// start shows it. The answer is the later start's exit status.
int on_later_start(ShellContext& context, platform::Desktop& desktop, std::span<const std::string> args);

// The tray's four entries and what each does.
platform::TrayConfig tray_config(std::string icon_png);
void on_tray_item(ShellContext& context, platform::Desktop& desktop, std::string_view item_id);

// The set-up hook, once the window exists and before the event loop runs: starts the model-server
// supervisor without waiting for it, then tray, shortcut, placement and "--minimized". A tray or
// shortcut failure aborts start-up.
std::expected<void, std::string> set_up(ShellContext& context, platform::Desktop& desktop,
                                        std::span<const std::string> args, std::string icon_png,
                                        const std::function<void()>& start_supervisor);

// Routes the window's events: moves are recorded, a close request hides the panel instead.
void attach_window_events(ShellContext& context, platform::Desktop& desktop);

}  // namespace tarvik::shell
