#include "platform/linux/web_data_manager.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>

namespace tarvik::platform {
namespace {

// WebKit's own limit for one origin when none is set.
constexpr double kWebKitDefaultQuota = 1024.0 * 1024 * 1024;

// The share of the data folder's volume the page may fill: half of it, and on a volume so small that
// half is less than WebKit's own 1 GiB, as much of it as that. The total over all origins keeps
// WebKit's default (no limit), which never evicts anything; only our page has data here.
double origin_storage_ratio(const std::string& data_dir) {
    constexpr double kShare = 0.5;
    GFile* folder = g_file_new_for_path(data_dir.c_str());
    GFileInfo* info =
        g_file_query_filesystem_info(folder, G_FILE_ATTRIBUTE_FILESYSTEM_SIZE, nullptr, nullptr);
    g_object_unref(folder);
    if (info == nullptr) {
        return kShare;
    }
    const auto size =
        static_cast<double>(g_file_info_get_attribute_uint64(info, G_FILE_ATTRIBUTE_FILESYSTEM_SIZE));
    g_object_unref(info);
    if (size <= 0 || size * kShare >= kWebKitDefaultQuota) {
        return kShare;
    }
    return std::min(1.0, kWebKitDefaultQuota / size);
}

}  // namespace

WebKitWebsiteDataManager* new_web_data_manager(const std::string& data_dir, const std::string& cache_dir) {
    // The folder must exist for its volume to be measured; WebKit would make it anyway.
    g_mkdir_with_parents(data_dir.c_str(), 0700);
    return webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                           cache_dir.c_str(), "origin-storage-ratio",
                                           origin_storage_ratio(data_dir), nullptr);
}

}  // namespace tarvik::platform
