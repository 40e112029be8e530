#pragma once

// The machine as the system panel and the model suggestions see it: one snapshot of processor, memory,
// disks and uptime, the processes using the most memory, and the hardware profile with its tier.

#include <cstdint>
#include <string_view>

#include "core/json.hpp"
#include "platform/system_probe.hpp"

namespace tarvik::system {

inline constexpr std::size_t kProcessLimit = 50;

core::Json system_info(platform::SystemProbe& probe);
core::Json list_running_processes(platform::SystemProbe& probe);
core::Json detect_hardware(platform::SystemProbe& probe, std::string_view arch);

// "Low", "Mid", "High" or "Ultra" by total memory in decimal gigabytes, truncated to whole ones.
std::string_view recommended_tier(std::uint64_t memory_total_bytes) noexcept;

}  // namespace tarvik::system
