/*
 * Builds the Windows release from the build text and the major version, keeping the build text as
 * it came even when it is not a number.
 */
#include "platform/windows/windows_version.hpp"

#include <charconv>

namespace tarvik::platform {

OsRelease windows_release(std::string_view build, std::optional<std::uint32_t> major_version) {
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(build.data(), build.data() + build.size(), number);
    // from_chars stops at the first non-digit, so the end check keeps "22631x" from counting as
    // 22631.
    const bool is_number = error == std::errc() && end == build.data() + build.size() && !build.empty();
    const std::uint32_t major = is_number && number >= 22000 ? 11 : major_version.value_or(0);
    return {"Windows", std::to_string(major) + " (" + std::string(build) + ")", std::string(build)};
}

}  // namespace tarvik::platform
