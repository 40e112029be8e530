#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tarvik::platform {

// Starts a program that outlives us: looked up in our own program's folder first, then on the search
// path; no console window, its standard streams discarded, not tied to our process group, not waited for.
// The error is the system's text ("No such file or directory").
std::expected<void, std::string> spawn_detached(std::string_view program, std::span<const std::string> args);

std::uint64_t current_process_id() noexcept;

}  // namespace tarvik::platform
