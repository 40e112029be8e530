#pragma once

// The parts of the Linux probe read straight from the kernel's own files, with the root folder as an
// argument so tests can hand in a prepared tree.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/system_probe.hpp"

namespace tarvik::platform::linux_sysfs {

// Distinct (package, core) pairs under {sys}/devices/system/cpu/cpuN/topology.
std::optional<std::uint32_t> physical_cores(const std::filesystem::path& sys);

// Graphics adapters under {sys}/class/drm/cardN; names from the PCI ID list when one is installed.
std::vector<GpuSample> gpus(const std::filesystem::path& sys,
                            const std::vector<std::filesystem::path>& pci_ids);

// NAME and VERSION (else VERSION_ID) of an os-release file's text.
OsRelease parse_os_release(std::string_view text);

}  // namespace tarvik::platform::linux_sysfs
