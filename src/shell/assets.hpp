#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace tarvik::shell {

// One file of the front end's build, compressed with Brotli.
struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-3f2a.js"
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t raw_size = 0;
};

// The table compiled into the desktop program (generated at build time from web/dist).
std::span<const EmbeddedAsset> embedded_assets();

std::string_view mime_type_for(std::string_view path);

// The policy every served document carries: scripts only from the program itself, connections only
// to the local model server and to the origin of the one the user configured (already canonical).
std::string content_security_policy(const std::optional<std::string>& model_server_origin);

// The decompressed file for a request path ("/" is the entry document); nothing for unknown paths.
std::optional<platform::Asset> load_asset(std::span<const EmbeddedAsset> table, std::string_view path);

}  // namespace tarvik::shell
