/*
 * Sizes, shows, hides and places the panel window and remembers where it was moved. Moves go into
 * the AppState through record_move, which tells on_window_moved whether to write them at once;
 * hide_panel writes the last one, which covers the moves skipped before. place_panel reads back
 * only the top edge, as the horizontal position is computed afresh from the monitor.
 */
#include "shell/panel.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "shell/window_state.hpp"

namespace tarvik::shell {
namespace {

// Casting NaN or a double outside the int32 range is undefined behaviour, so both are dealt with
// before the cast. The fraction is dropped: 380 * 1.33 = 505.4 gives 505.
std::int32_t saturate_to_i32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr auto kMax = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    constexpr auto kMin = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), kMin, kMax));
}

}  // namespace

Placement compute_placement(const platform::MonitorInfo& monitor, std::int32_t saved_top) {
    Placement placement;
    placement.width = std::max(0, saturate_to_i32(kPanelWidth * monitor.scale));
    placement.height = monitor.height;
    // On a monitor 1920 wide at scale 1.5 the panel is 570 wide and x is 1350; a monitor narrower
    // than the panel gives 0.
    const std::int64_t x = static_cast<std::int64_t>(monitor.width) - placement.width;
    placement.x = static_cast<std::int32_t>(std::max<std::int64_t>(0, x));
    const std::int32_t lowest = std::max(0, monitor.height - kBottomMargin);
    placement.y = std::clamp(saved_top, 0, lowest);
    return placement;
}

bool record_move(AppState& state, std::int32_t x, std::int32_t y, std::chrono::steady_clock::time_point now) {
    // The exchange stores the move even when it is not to be saved, so of moves at 0, 100 and 250
    // ms only the first is saved.
    const auto previous = state.exchange_last_move(LastMove{x, y, now});
    return !previous || now - previous->at >= kMinSaveInterval;
}

std::expected<void, std::string> show_panel(ShellContext& context) {
    if (context.window != nullptr) {
        if (auto shown = context.window->show(); !shown) {
            return shown;
        }
        if (auto focused = context.window->focus(); !focused) {
            return focused;
        }
        (void)context.window->set_always_on_top(true);
    }
    // Set only after the window calls succeed, so a failed show leaves the flag as it was and the
    // next toggle tries to show again.
    context.state.set_visible(true);
    return {};
}

std::expected<void, std::string> hide_panel(ShellContext& context) {
    if (context.window != nullptr) {
        if (auto hidden = context.window->hide(); !hidden) {
            return hidden;
        }
    }
    context.state.set_visible(false);
    if (const auto move = context.state.last_move()) {
        save_window_position(context.data_dir, move->x, move->y);
    }
    return {};
}

std::expected<bool, std::string> toggle_panel(ShellContext& context) {
    const bool showing = !context.state.visible();
    auto done = showing ? show_panel(context) : hide_panel(context);
    if (!done) {
        return std::unexpected(done.error());
    }
    return showing;
}

void place_panel(ShellContext& context) {
    if (context.window == nullptr) {
        return;
    }
    const std::int32_t saved_top = context.data_dir ? load_saved_top_edge(*context.data_dir) : 0;
    const auto monitor = context.window->primary_monitor();
    if (!monitor) {
        return;
    }
    const auto placement = compute_placement(*monitor, saved_top);
    if (!context.window->set_size(placement.width, placement.height)) {
        return;
    }
    (void)context.window->set_position(placement.x, placement.y);
}

void on_window_moved(ShellContext& context, std::int32_t x, std::int32_t y) {
    if (record_move(context.state, x, y, std::chrono::steady_clock::now())) {
        save_window_position(context.data_dir, x, y);
    }
}

}  // namespace tarvik::shell
