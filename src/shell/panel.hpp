#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "platform/window.hpp"
#include "shell/app_state.hpp"
#include "shell/context.hpp"

namespace tarvik::shell {

inline constexpr double kPanelWidth = 380.0;        // logical pixels
inline constexpr std::int32_t kBottomMargin = 100;  // the top edge stays this far above the bottom
inline constexpr auto kMinSaveInterval = std::chrono::milliseconds(200);

struct Placement {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Right edge of the primary monitor, full height, the saved top edge clamped so the panel cannot be
// pushed off the bottom. The monitor's origin is taken to be the desktop's.
Placement compute_placement(const platform::MonitorInfo& monitor, std::int32_t saved_top);

// Records a move and says whether it is to be saved: the first one always, later ones only when at
// least 200 ms passed since the previous move (not the previous save), so a drag saves nothing after
// its first event and the final position is saved when the panel is hidden.
bool record_move(AppState& state, std::int32_t x, std::int32_t y, std::chrono::steady_clock::time_point now);

std::expected<void, std::string> show_panel(ShellContext& context);
std::expected<void, std::string> hide_panel(ShellContext& context);
std::expected<bool, std::string> toggle_panel(ShellContext& context);
void place_panel(ShellContext& context);
void on_window_moved(ShellContext& context, std::int32_t x, std::int32_t y);

}  // namespace tarvik::shell
