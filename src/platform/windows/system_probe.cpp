// The machine's figures from the Windows API: per-processor times from NtQuerySystemInformation, the
// processor names the system keeps in the registry, memory from GlobalMemoryStatusEx, processes from a
// Toolhelp snapshot, drives from GetLogicalDrives and the core topology from
// GetLogicalProcessorInformationEx.
#include "platform/system_probe.hpp"

#include <windows.h>
#include <winternl.h>
// psapi after windows.h, which it needs.
#include <psapi.h>
#include <tlhelp32.h>

#include <chrono>
#include <cwctype>
#include <memory>
#include <thread>

#include "platform/windows/handle.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/windows_version.hpp"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

// Long enough for usage figures to mean something, short enough for the panel to feel immediate.
constexpr auto kSampleWindow = 200ms;

std::uint64_t ticks(const LARGE_INTEGER& value) {
    return static_cast<std::uint64_t>(value.QuadPart);
}

std::uint64_t ticks(const FILETIME& value) {
    return (static_cast<std::uint64_t>(value.dwHighDateTime) << 32) | value.dwLowDateTime;
}

// Busy and total time of each processor of our group, in 100 ns units; the kernel time includes idle.
struct CpuTimes {
    std::vector<std::uint64_t> busy;
    std::vector<std::uint64_t> total;
};

CpuTimes cpu_times(std::size_t count) {
    std::vector<SYSTEM_PROCESSOR_PERFORMANCE_INFORMATION> info(count);
    ULONG size = 0;
    CpuTimes times;
    if (count == 0 ||
        !NT_SUCCESS(NtQuerySystemInformation(SystemProcessorPerformanceInformation, info.data(),
                                             static_cast<ULONG>(info.size() * sizeof(info[0])), &size))) {
        return times;
    }
    for (std::size_t i = 0; i < size / sizeof(info[0]); ++i) {
        const std::uint64_t total = ticks(info[i].KernelTime) + ticks(info[i].UserTime);
        const std::uint64_t idle = ticks(info[i].IdleTime);
        times.total.push_back(total);
        times.busy.push_back(total - std::min(idle, total));
    }
    return times;
}

// The name and clock the system recorded for a processor at start-up; the name is padded with blanks.
ProcessorSample processor_description(DWORD index) {
    ProcessorSample sample;
    const auto key = RegistryKey::open(
        HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\" + std::to_wstring(index),
        KEY_READ);
    if (!key) {
        return sample;
    }
    if (auto name = key->read_string(L"ProcessorNameString"); name && *name) {
        std::wstring_view text = **name;
        const auto first = text.find_first_not_of(L' ');
        const auto last = text.find_last_not_of(L' ');
        sample.brand = first == std::wstring_view::npos ? "" : narrow(text.substr(first, last - first + 1));
    }
    if (auto mhz = key->read_dword(L"~MHz"); mhz && *mhz) {
        sample.frequency_mhz = **mhz;
    }
    return sample;
}

float percent(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0F
                      : static_cast<float>(100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

struct ProcessStart {
    DWORD pid = 0;
    std::string name;
    Handle handle;  // none for processes we may not look at (the idle process, other users' services)
    std::uint64_t cpu = 0;
};

std::uint64_t process_cpu(HANDLE process) {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    return GetProcessTimes(process, &created, &exited, &kernel, &user) ? ticks(kernel) + ticks(user) : 0;
}

std::vector<ProcessStart> list_processes() {
    std::vector<ProcessStart> processes;
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        return processes;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        ProcessStart start{entry.th32ProcessID, narrow(entry.szExeFile), nullptr, 0};
        start.handle.reset(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        if (start.handle) {
            start.cpu = process_cpu(start.handle.get());
        }
        processes.push_back(std::move(start));
    }
    return processes;
}

bool has_ended(HANDLE process) {
    DWORD code = 0;
    return GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
}

class WindowsProbe final : public SystemProbe {
  public:
    SystemSnapshot snapshot(bool with_processes) override {
        SystemSnapshot snap;
        const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
        for (DWORD i = 0; i < count; ++i) {
            snap.processors.push_back(processor_description(i));
        }
        MEMORYSTATUSEX memory{};
        memory.dwLength = sizeof(memory);
        if (GlobalMemoryStatusEx(&memory)) {
            snap.memory_total = memory.ullTotalPhys;
            snap.memory_available = memory.ullAvailPhys;
        }
        const CpuTimes before = cpu_times(count);
        std::vector<ProcessStart> starts = with_processes ? list_processes() : std::vector<ProcessStart>{};
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kSampleWindow);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
        const CpuTimes after = cpu_times(count);
        for (std::size_t i = 0;
             i < snap.processors.size() && i < before.total.size() && i < after.total.size(); ++i) {
            snap.processors[i].usage_pct =
                percent(after.busy[i] - before.busy[i], after.total[i] - before.total[i]);
        }
        // Process times are in 100 ns units; the share is of one processor over the window.
        const auto window = static_cast<std::uint64_t>(elapsed.count() / 100);
        for (auto& start : starts) {
            ProcessSample sample{start.pid, std::move(start.name), 0, 0.0F};
            if (start.handle) {
                if (has_ended(start.handle.get())) {
                    continue;
                }
                PROCESS_MEMORY_COUNTERS counters{};
                if (GetProcessMemoryInfo(start.handle.get(), &counters, sizeof(counters))) {
                    sample.memory_bytes = counters.WorkingSetSize;
                }
                const std::uint64_t cpu = process_cpu(start.handle.get());
                sample.cpu_pct = percent(cpu >= start.cpu ? cpu - start.cpu : 0, window);
            }
            snap.processes.push_back(std::move(sample));
        }
        return snap;
    }

    // Hard disks, removable drives with a medium, network drives and RAM disks; the system's own drive
    // first, the others by letter. Optical drives are left out: their size says nothing about room.
    std::vector<DiskSample> disks() override {
        std::vector<DiskSample> found;
        wchar_t windows[MAX_PATH];
        const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
        const wchar_t system_letter = length >= 2 && length < MAX_PATH ? windows[0] : L'C';
        // A drive without a medium must not make the system ask the user to insert one.
        DWORD previous_mode = 0;
        SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
        const DWORD drives = GetLogicalDrives();
        for (int i = 0; i < 26; ++i) {
            if ((drives & (1U << i)) == 0) {
                continue;
            }
            const std::wstring root = {static_cast<wchar_t>(L'A' + i), L':', L'\\'};
            const UINT type = GetDriveTypeW(root.c_str());
            if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE && type != DRIVE_REMOTE &&
                type != DRIVE_RAMDISK) {
                continue;
            }
            ULARGE_INTEGER available{};
            ULARGE_INTEGER total{};
            if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, nullptr) || total.QuadPart == 0) {
                continue;
            }
            DiskSample disk{narrow(root), total.QuadPart, available.QuadPart};
            if (std::towupper(root[0]) == std::towupper(system_letter)) {
                found.insert(found.begin(), std::move(disk));
            } else {
                found.push_back(std::move(disk));
            }
        }
        SetThreadErrorMode(previous_mode, nullptr);
        return found;
    }

    std::uint64_t uptime_ms() override { return GetTickCount64(); }

    // The processor-core records of the whole machine, in every group. The size needed can grow between
    // the two calls (a processor added while running), so the query is repeated while it is too small.
    std::optional<std::uint32_t> physical_cores() override {
        DWORD size = 0;
        std::vector<std::byte> buffer;
        while (!GetLogicalProcessorInformationEx(
            RelationAll, reinterpret_cast<PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX>(buffer.data()), &size)) {
            if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                return std::nullopt;
            }
            buffer.resize(size);
        }
        std::uint32_t cores = 0;
        for (DWORD offset = 0; offset < size;) {
            const auto* record =
                reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data() + offset);
            if (record->Size == 0) {
                break;
            }
            cores += record->Relationship == RelationProcessorCore ? 1 : 0;
            offset += record->Size;
        }
        return cores;
    }

    OsRelease os_release() override {
        std::wstring build;
        std::optional<std::uint32_t> major;
        if (const auto key = RegistryKey::open(
                HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", KEY_READ)) {
            build = key->read_string(L"CurrentBuildNumber").value_or(std::nullopt).value_or(L"");
            if (auto value = key->read_dword(L"CurrentMajorVersionNumber"); value && *value) {
                major = **value;
            }
        }
        return windows_release(narrow(build), major);
    }

    // No adapter detection on Windows: the page reports the graphics adapter from the web view.
    std::vector<GpuSample> gpus() override { return {}; }
};

}  // namespace

std::unique_ptr<SystemProbe> make_system_probe() {
    return std::make_unique<WindowsProbe>();
}

}  // namespace tarvik::platform
