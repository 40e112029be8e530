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

// The errors below are the whole message the user sees, named after the desktop's own way of handing
// things over: "start: {error}" through GIO; on Windows "cmd start: {error}" when cmd cannot be started,
// and "start вернул {status}" ("start .lnk вернул {status}" for a shortcut) when start reports failure.

// Hands an address with a scheme to the desktop's default handler for that scheme, as one argument.
// Fails when no handler is registered or it cannot be started.
std::expected<void, std::string> open_address(std::string_view address);

// The same for an address the user only asked to see opened: on Windows start's own report is not
// examined there, only a cmd that cannot be started fails.
std::expected<void, std::string> open_url_address(std::string_view address);

// Starts what a menu shortcut file describes ("start .desktop: {error}" through GIO).
std::expected<void, std::string> open_shortcut(const std::filesystem::path& path);

// Starts a program file with no arguments in its own session, inheriting our environment, working
// folder and standard streams; nobody waits for it. Answers its process id; the error is the system's
// text ("Permission denied").
std::expected<std::uint32_t, std::string> start_program(const std::filesystem::path& path);

}  // namespace tarvik::platform
