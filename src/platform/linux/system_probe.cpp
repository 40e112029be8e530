// The machine's figures from libgtop, the library GNOME's system monitor reads them with; the core
// topology, graphics adapters and release names come from the kernel's and distribution's own files.
#include "platform/system_probe.hpp"

#include <glibtop.h>
#include <glibtop/cpu.h>
#include <glibtop/fsusage.h>
#include <glibtop/mem.h>
#include <glibtop/mountlist.h>
#include <glibtop/proclist.h>
#include <glibtop/procmem.h>
#include <glibtop/procstate.h>
#include <glibtop/proctime.h>
#include <glibtop/sysinfo.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/linux/sysfs.hpp"

namespace tarvik::platform {

namespace {

using namespace std::chrono_literals;

// Long enough for usage figures to mean something, short enough for the panel to feel immediate.
constexpr auto kSampleWindow = 200ms;

// libgtop keeps its state in one process-wide server record, so calls into it are serialised. The lock
// is never held across the sample window.
std::mutex& library_lock() {
    static std::mutex lock;
    return lock;
}

// Running counters, with the same index meaning the same CPU in both vectors. One reading says
// little by itself; snapshot() subtracts two of them.
struct CpuTimes {
    std::vector<std::uint64_t> total;
    std::vector<std::uint64_t> idle;
};

CpuTimes cpu_times(std::size_t count) {
    glibtop_cpu cpu{};
    glibtop_get_cpu(&cpu);
    CpuTimes times;
    for (std::size_t i = 0; i < count && i < GLIBTOP_NCPU; ++i) {
        times.total.push_back(cpu.xcpu_total[i]);
        // Time spent waiting for I/O counts as idle, so a CPU held up by a slow disk doesn't show
        // as busy.
        times.idle.push_back(cpu.xcpu_idle[i] + cpu.xcpu_iowait[i]);
    }
    return times;
}

// An absent table or key gives an empty string, so a caller that turns the value into a number
// must expect text that isn't one.
std::string cpuinfo_value(const glibtop_entry& entry, const char* key) {
    if (entry.values == nullptr) {
        return {};
    }
    const auto* value = static_cast<const char*>(g_hash_table_lookup(entry.values, key));
    return value != nullptr ? std::string(value) : std::string();
}

// Gives the CPU time the process has used so far, in ticks. `frequency` keeps the caller's value
// when the library reports 0, so it must be non-zero beforehand if it is to be divided by.
std::uint64_t process_ticks(pid_t pid, std::uint64_t& frequency) {
    glibtop_proc_time time{};
    glibtop_get_proc_time(&time, pid);
    if (time.frequency != 0) {
        frequency = time.frequency;
    }
    return time.rtime;
}

struct ProcessStart {
    pid_t pid = 0;
    std::uint64_t ticks = 0;
};

// Pseudo and system file systems nobody thinks of as a disk; libgtop already leaves out most others.
bool is_recognised_disk(const glibtop_mountentry& entry) {
    const std::string_view dir(entry.mountdir);
    const std::string_view type(entry.type);
    const std::string_view device(entry.devname);
    // Decided before the device test, because the root may sit on something that has no /dev/
    // name, such as an overlay.
    if (dir == "/") {
        return true;
    }
    static const std::set<std::string_view> kNetwork = {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
    if (kNetwork.contains(type)) {
        return true;
    }
    // /dev/sdb1 on /run/media/user/usb matches the /run/ test, yet the inner return lets it
    // through, while a tmpfs on /run/user/1000 is turned away.
    if (!device.starts_with("/dev/") || type == "squashfs" || dir.starts_with("/snap/") ||
        dir.starts_with("/var/snap/") || dir.starts_with("/proc") || dir.starts_with("/sys") ||
        dir.starts_with("/run/") || dir == "/boot/efi") {
        return dir.starts_with("/run/media/");  // removable media under the user's folder there
    }
    return true;
}

class LibgtopProbe final : public SystemProbe {
  public:
    LibgtopProbe() {
        const std::scoped_lock lock(library_lock());
        glibtop_init();
    }

    SystemSnapshot snapshot(bool with_processes) override {
        SystemSnapshot snap;
        std::size_t count = 0;
        CpuTimes before;
        std::vector<ProcessStart> starts;
        // Fallback tick rate, replaced by the rate of the last process that reports one.
        std::uint64_t frequency = 100;
        {
            const std::scoped_lock lock(library_lock());
            const glibtop_sysinfo* info = glibtop_get_sysinfo();
            // No system information means a count of 0: the processor list and both CPU readings
            // stay empty, and the other figures are still gathered.
            count = info != nullptr ? std::min<std::size_t>(info->ncpu, GLIBTOP_NCPU) : 0;
            for (std::size_t i = 0; i < count; ++i) {
                ProcessorSample p;
                p.brand = cpuinfo_value(info->cpuinfo[i], "model name");
                // std::stod throws on an empty or unreadable value. A CPU without a clock figure
                // then keeps the field's initial value and the snapshot goes on.
                try {
                    p.frequency_mhz =
                        static_cast<std::uint64_t>(std::stod(cpuinfo_value(info->cpuinfo[i], "cpu MHz")));
                } catch (const std::exception&) {
                }
                snap.processors.push_back(std::move(p));
            }
            glibtop_mem mem{};
            glibtop_get_mem(&mem);
            snap.memory_total = mem.total;
            // libgtop's "user" memory is what the kernel could not hand out now: total less available.
            snap.memory_available = mem.total >= mem.user ? mem.total - mem.user : 0;
            before = cpu_times(count);
            if (with_processes) {
                glibtop_proclist list{};
                pid_t* pids = glibtop_get_proclist(&list, GLIBTOP_KERN_PROC_ALL, 0);
                for (guint64 i = 0; pids != nullptr && i < list.number; ++i) {
                    starts.push_back({pids[i], process_ticks(pids[i], frequency)});
                }
                g_free(pids);
            }
        }
        // The block above has ended, so the lock is free during the sleep and disks() can run
        // meanwhile on another thread.
        const auto started = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kSampleWindow);

        const std::scoped_lock lock(library_lock());
        // Measured once the lock is held again, so time spent waiting for it counts too and
        // process usage is divided by the real interval, not the nominal 200 ms.
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const CpuTimes after = cpu_times(count);
        for (std::size_t i = 0;
             i < snap.processors.size() && i < after.total.size() && i < before.total.size(); ++i) {
            const std::uint64_t total = after.total[i] - before.total[i];
            const std::uint64_t idle = after.idle[i] - before.idle[i];
            // With 20 ticks passed and 15 of them idle, usage is 100 * 5 / 20 = 25 %. If an idle
            // counter steps back, its unsigned difference wraps to a huge number; min() caps that
            // at the total, which yields 0 %.
            snap.processors[i].usage_pct =
                total == 0 ? 0.0F
                           : static_cast<float>(100.0 * static_cast<double>(total - std::min(idle, total)) /
                                                static_cast<double>(total));
        }
        for (const ProcessStart& start : starts) {
            glibtop_proc_state state{};
            glibtop_get_proc_state(&state, start.pid);
            if (state.cmd[0] == '\0') {
                continue;  // ended during the window
            }
            glibtop_proc_mem mem{};
            glibtop_get_proc_mem(&mem, start.pid);
            // Starts from the rate found in the first pass, so the divisor below isn't 0 if this
            // reading brings none.
            std::uint64_t process_frequency = frequency;
            const std::uint64_t ticks = process_ticks(start.pid, process_frequency);
            // A pid reused during the window can come back with a smaller count; that is taken as
            // no use instead of wrapping around.
            const double used = ticks >= start.ticks ? static_cast<double>(ticks - start.ticks) : 0.0;
            // Percent of one CPU, so a process with several threads can exceed 100: 30 ticks at
            // 100 per second over 0.2 s make 150 %.
            snap.processes.push_back(
                {static_cast<std::uint32_t>(start.pid), std::string(state.cmd), mem.resident,
                 static_cast<float>(100.0 * used / static_cast<double>(process_frequency) / elapsed)});
        }
        return snap;
    }

    std::vector<DiskSample> disks() override {
        std::vector<DiskSample> found;
        const std::scoped_lock lock(library_lock());
        glibtop_mountlist list{};
        glibtop_mountentry* entries = glibtop_get_mountlist(&list, 0);
        std::set<std::string> devices;
        for (guint64 i = 0; entries != nullptr && i < list.number; ++i) {
            const glibtop_mountentry& entry = entries[i];
            if (!is_recognised_disk(entry)) {
                continue;
            }
            // A bind mount repeats a device already listed; a bind-mounted file is no disk at all.
            struct stat st {};
            if (stat(entry.mountdir, &st) != 0 || !S_ISDIR(st.st_mode)) {
                continue;
            }
            // The root is listed even when its device has been seen. If /dev/sda2 is met at /home
            // first and at / later, both appear; in the other order /home is dropped.
            if (std::string_view(entry.mountdir) != "/" && !devices.insert(entry.devname).second) {
                continue;
            }
            // Needed for the root, whose test above stops before inserting; for other mounts it
            // changes nothing.
            devices.insert(entry.devname);
            glibtop_fsusage usage{};
            glibtop_get_fsusage(&usage, entry.mountdir);
            if (usage.blocks == 0) {
                continue;
            }
            // Block counts become bytes here. bavail is the space an ordinary user can still fill,
            // which leaves out blocks reserved for root.
            found.push_back(
                {entry.mountdir, usage.blocks * usage.block_size, usage.bavail * usage.block_size});
        }
        g_free(entries);
        return found;
    }

    std::uint64_t uptime_ms() override {
        timespec now{};
        // CLOCK_BOOTTIME keeps counting while the machine is suspended, unlike CLOCK_MONOTONIC.
        clock_gettime(CLOCK_BOOTTIME, &now);
        return static_cast<std::uint64_t>(now.tv_sec) * 1000 +
               static_cast<std::uint64_t>(now.tv_nsec / 1'000'000);
    }

    std::optional<std::uint32_t> physical_cores() override { return linux_sysfs::physical_cores("/sys"); }

    OsRelease os_release() override {
        OsRelease release;
        // The first file that opens wins; /usr/lib holds the vendor's copy for systems with none
        // in /etc.
        for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
            std::ifstream in(file);
            if (in) {
                std::ostringstream text;
                text << in.rdbuf();
                release = linux_sysfs::parse_os_release(text.str());
                break;
            }
        }
        utsname names{};
        // Filled in last, because the parsed result replaces the whole struct above.
        if (uname(&names) == 0) {
            release.kernel = names.release;
        }
        return release;
    }

    std::vector<GpuSample> gpus() override {
        return linux_sysfs::gpus("/sys", {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"});
    }
};

}  // namespace

std::unique_ptr<SystemProbe> make_system_probe() {
    return std::make_unique<LibgtopProbe>();
}

}  // namespace tarvik::platform
