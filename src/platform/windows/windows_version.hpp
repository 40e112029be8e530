#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system_probe.hpp"

namespace tarvik::platform {

// The release as people name it, from the two registry values of SOFTWARE\Microsoft\Windows
// NT\CurrentVersion: Windows 11 still reports major version 10, so a build from 22000 on is 11; below
// that the major version value counts, 0 when it is missing. The build stands in for the kernel release.
OsRelease windows_release(std::string_view build, std::optional<std::uint32_t> major_version);

}  // namespace tarvik::platform
