#include "platform/private_file.hpp"

#include <windows.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {

// The temporary folder on Windows is the user's own, closed to other users, so the file needs no
// permissions of its own.
std::expected<void, std::string> write_private_file(const std::filesystem::path& path,
                                                    std::string_view bytes) {
    Handle file(CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return std::unexpected(system_error_text(GetLastError()));
    }
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) {
            return std::unexpected(system_error_text(GetLastError()));
        }
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace tarvik::platform
