#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik::shell {

inline constexpr std::string_view kWindowStateFile = "window-state.json";

// The top edge saved in window-state.json: y's low 32 bits when x and y are both integers that fit a
// signed 64-bit value; 0 for anything else (a broken file behaves like a missing one).
std::int32_t saved_top_edge(std::string_view file_text);

// The file's content: compact, x then y.
std::string window_state_text(std::int32_t x, std::int32_t y);

std::int32_t load_saved_top_edge(const std::filesystem::path& data_dir);

// Creates the folder when missing and rewrites the file; every failure is ignored, because losing
// the panel's position must never disturb the user.
void save_window_position(const std::expected<std::filesystem::path, std::string>& data_dir, std::int32_t x,
                          std::int32_t y);

}  // namespace tarvik::shell
