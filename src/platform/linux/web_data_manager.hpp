// The web view's persistent data (the page's IndexedDB and localStorage) under the application data
// folder, with room for years of chats.

#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace tarvik::platform {

// A new reference; the caller hands it to its web context and drops it.
WebKitWebsiteDataManager* new_web_data_manager(const std::string& data_dir, const std::string& cache_dir);

}  // namespace tarvik::platform
