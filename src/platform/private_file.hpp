#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik::platform {

// Writes the bytes to a new file that only this user may read (a screenshot can show anything on the
// screen, and the temporary folder is shared on Linux). A name another user holds there, a link
// included, is never followed or written: the call fails. An earlier file of ours under the name is
// replaced. The error is the system's text.
std::expected<void, std::string> write_private_file(const std::filesystem::path& path,
                                                    std::string_view bytes);

}  // namespace tarvik::platform
