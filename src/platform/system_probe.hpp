#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::platform {

struct ProcessorSample {
    std::string brand;
    std::uint64_t frequency_mhz = 0;
    float usage_pct = 0;  // over the snapshot's sample window
};

struct ProcessSample {
    std::uint32_t pid = 0;
    std::string name;
    std::uint64_t memory_bytes = 0;  // resident set
    float cpu_pct = 0;               // of one processor, over the sample window
};

struct DiskSample {
    std::string mount;
    std::uint64_t total_bytes = 0;
    std::uint64_t available_bytes = 0;  // to an ordinary user
};

struct GpuSample {
    std::string vendor;
    std::string name;
    std::optional<std::uint64_t> vram_bytes;  // only where the driver reports it
    std::string driver;                       // the kernel driver ("amdgpu", "i915")
    std::string driver_version;               // empty when the driver does not report one
};

struct OsRelease {
    std::string name;     // the distribution's name
    std::string version;  // the distribution's version
    std::string kernel;   // the kernel release
};

struct SystemSnapshot {
    std::vector<ProcessorSample> processors;
    std::uint64_t memory_total = 0;
    std::uint64_t memory_available = 0;
    std::vector<ProcessSample> processes;  // empty unless asked for
};

// The machine's figures. Every call measures afresh; nothing is kept between calls.
class SystemProbe {
  public:
    virtual ~SystemProbe() = default;

    // One snapshot. Usage figures are measured over one short sample window shared by the processors
    // and, when asked for, the processes, so a first measurement means something.
    virtual SystemSnapshot snapshot(bool with_processes) = 0;
    // The file systems a user recognises, in the order the system lists them.
    virtual std::vector<DiskSample> disks() = 0;
    virtual std::uint64_t uptime_ms() = 0;
    // Processor cores from the kernel's topology; none when it cannot be read.
    virtual std::optional<std::uint32_t> physical_cores() = 0;
    virtual OsRelease os_release() = 0;
    virtual std::vector<GpuSample> gpus() = 0;
};

std::unique_ptr<SystemProbe> make_system_probe();

// The processor architecture this program was built for ("x86_64", "aarch64").
std::string_view build_architecture() noexcept;

}  // namespace tarvik::platform
