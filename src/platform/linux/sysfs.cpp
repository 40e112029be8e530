/*
 * Reads hardware facts from a sysfs tree and parses os-release text. The tree's root and the PCI
 * ID lists are parameters, so the functions work on any folder laid out the same way. Core
 * counting and GPU listing both walk numbered folders and read one-line files through shared
 * helpers; GPU names are then looked up by PCI id. Entries that cannot be read are skipped or get
 * a fallback value instead of failing the whole result.
 */
#include "platform/linux/sysfs.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace tarvik::platform::linux_sysfs {

namespace fs = std::filesystem;

namespace {

// Nothing for a missing, unreadable or empty file; a blank first line gives an empty string
// instead. Trailing whitespace is cut, leading whitespace stays.
std::optional<std::string> first_line(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return std::nullopt;
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())) != 0) {
        line.pop_back();
    }
    return line;
}

// "cpu12" and "card0", not "cpufreq" or "card0-HDMI-A-1".
bool numbered(std::string_view name, std::string_view prefix) {
    // The bare prefix is refused here because all_of accepts an empty range, and the number
    // parsing in the sort would then throw.
    if (!name.starts_with(prefix) || name.size() == prefix.size()) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// A missing folder gives an empty list, and an error midway ends the walk with what was found so
// far.
std::vector<fs::path> numbered_children(const fs::path& folder, std::string_view prefix) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (numbered(it->path().filename().string(), prefix)) {
            found.push_back(it->path());
        }
    }
    // Compares by number, so that card2 comes before card10, which plain text order would reverse.
    std::sort(found.begin(), found.end(), [prefix](const fs::path& a, const fs::path& b) {
        const auto number = [prefix](const fs::path& p) {
            return std::stoull(p.filename().string().substr(prefix.size()));
        };
        return number(a) < number(b);
    });
    return found;
}

// "0x10de" -> "10de"
std::string pci_id(const fs::path& file) {
    std::string id = first_line(file).value_or("");
    if (id.starts_with("0x")) {
        id.erase(0, 2);
    }
    // Lower case, because the ids are compared as text with the vendor table and the PCI ID lists.
    std::transform(id.begin(), id.end(), id.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return id;
}

// Short names that take precedence over the list's own in gpus(); empty for an id not in the
// table.
std::string known_vendor(std::string_view vendor_id) {
    static const std::pair<std::string_view, std::string_view> kVendors[] = {
        {"10de", "NVIDIA"}, {"1002", "AMD"},    {"8086", "Intel"},      {"1af4", "Red Hat (virtio)"},
        {"1234", "QEMU"},   {"15ad", "VMware"}, {"80ee", "VirtualBox"}, {"5143", "Qualcomm"}};
    for (const auto& [id, name] : kVendors) {
        if (id == vendor_id) {
            return std::string(name);
        }
    }
    return {};
}

// Vendor and device names from the PCI ID list: vendor lines start in column 0, their devices follow
// indented by one tab.
std::pair<std::string, std::string> pci_names(const std::vector<fs::path>& lists, std::string_view vendor,
                                              std::string_view device) {
    // The first list that knows the vendor decides, even if it lacks the device; later lists are
    // then not consulted.
    for (const fs::path& list : lists) {
        std::ifstream in(list);
        if (!in) {
            continue;
        }
        std::string line;
        std::string vendor_name;
        bool in_vendor = false;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            if (line[0] != '\t') {
                // The next unindented line ends the vendor's block, so a device id is not matched
                // under another vendor.
                if (in_vendor) {
                    break;
                }
                // Four id digits and two separators come before the name: in "10de  NVIDIA
                // Corporation" it starts at index 6. A device line has a tab in front, which moves
                // its name to index 7.
                if (line.size() > 6 && std::string_view(line).substr(0, 4) == vendor) {
                    in_vendor = true;
                    vendor_name = line.substr(6);
                }
            } else if (in_vendor && line.size() > 7 && line[1] != '\t' &&
                       std::string_view(line).substr(1, 4) == device) {
                return {vendor_name, line.substr(7)};
            }
        }
        if (in_vendor) {
            return {vendor_name, {}};
        }
    }
    return {};
}

// Strips one matching pair of quotes. Within double quotes a backslash is dropped and the next
// character kept, so "a\"b" becomes a"b; within single quotes backslashes stay.
std::string unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const bool double_quoted = value.front() == '"';
        value = value.substr(1, value.size() - 2);
        std::string out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (double_quoted && value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            out += value[i];
        }
        return out;
    }
    return std::string(value);
}

}  // namespace

// Counts distinct pairs of package and core id. Hardware threads of one core share a pair, so
// eight processors with two threads per core give 4. Nothing is returned when no processor shows a
// core id.
std::optional<std::uint32_t> physical_cores(const fs::path& sys) {
    std::set<std::pair<std::string, std::string>> cores;
    for (const fs::path& cpu : numbered_children(sys / "devices/system/cpu", "cpu")) {
        const auto core = first_line(cpu / "topology/core_id");
        if (!core) {
            continue;  // offline processors have no topology
        }
        // The package is part of the key because core ids repeat from one socket to the next.
        cores.emplace(first_line(cpu / "topology/physical_package_id").value_or("0"), *core);
    }
    if (cores.empty()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(cores.size());
}

std::vector<GpuSample> gpus(const fs::path& sys, const std::vector<fs::path>& pci_ids) {
    std::vector<GpuSample> found;
    std::set<fs::path> seen;
    for (const fs::path& card : numbered_children(sys / "class/drm", "card")) {
        const fs::path device = card / "device";
        std::error_code ec;
        const fs::path real = fs::canonical(device, ec);
        // Cards without a resolvable device are skipped, and of several cards on one device only
        // the first, lowest-numbered one is kept.
        if (ec || !seen.insert(real).second) {
            continue;
        }
        const std::string vendor_id = pci_id(device / "vendor");
        const std::string device_id = pci_id(device / "device");
        if (vendor_id.empty()) {
            continue;
        }
        GpuSample gpu;
        auto [vendor_name, device_name] = pci_names(pci_ids, vendor_id, device_id);
        const std::string known = known_vendor(vendor_id);
        // The short table name comes first, then the list's name, then the raw id, as in "PCI
        // 10de".
        gpu.vendor = !known.empty() ? known : (!vendor_name.empty() ? vendor_name : "PCI " + vendor_id);
        gpu.name = !device_name.empty() ? device_name : "PCI " + vendor_id + ":" + device_id;
        // The driver entry is a link whose last path component names the driver; the same name
        // leads to its folder under module.
        const fs::path driver = fs::read_symlink(device / "driver", ec);
        if (!ec) {
            gpu.driver = driver.filename().string();
            gpu.driver_version = first_line(sys / "module" / gpu.driver / "version").value_or("");
        }
        // amdgpu reports its memory; other drivers keep it to themselves.
        if (const auto vram = first_line(device / "mem_info_vram_total")) {
            try {
                gpu.vram_bytes = std::stoull(*vram);
            } catch (const std::exception&) {
            }
        }
        found.push_back(std::move(gpu));
    }
    return found;
}

// Lines without an equals sign and comments are skipped; when a key repeats, the last value
// counts.
OsRelease parse_os_release(std::string_view text) {
    OsRelease release;
    std::string version_id;
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) {
            continue;
        }
        const std::string_view key = std::string_view(line).substr(0, eq);
        const std::string value = unquote(std::string_view(line).substr(eq + 1));
        if (key == "NAME") {
            release.name = value;
        } else if (key == "VERSION") {
            release.version = value;
        } else if (key == "VERSION_ID") {
            version_id = value;
        }
    }
    // Decided after the loop because the keys may come in any order; VERSION_ID only fills in for
    // a missing or empty VERSION.
    if (release.version.empty()) {
        release.version = version_id;
    }
    return release;
}

}  // namespace tarvik::platform::linux_sysfs
