#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik::platform {

// A menu shortcut file of this desktop (a .desktop entry here), started through the desktop rather
// than run as a program.
bool is_shortcut_file(const std::filesystem::path& path);

// Hands an address with a scheme to the desktop's default handler for that scheme. The address goes
// to the handler as one argument; no shell sees it. Fails when no handler is registered or it cannot
// be started; the error is the desktop's own text.
std::expected<void, std::string> open_address(std::string_view address);

// Starts what a menu shortcut file describes.
std::expected<void, std::string> open_shortcut(const std::filesystem::path& path);

// Starts a program file with no arguments in its own session, inheriting our environment, working
// folder and standard streams; nobody waits for it. Answers its process id; the error is the system's
// text ("Permission denied").
std::expected<std::uint32_t, std::string> start_program(const std::filesystem::path& path);

}  // namespace tarvik::platform
