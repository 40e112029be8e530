#include "core/files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace tarvik::core {

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

namespace {

std::string errno_text(int error) {
    return std::generic_category().message(error);
}

}  // namespace

std::expected<void, std::string> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // The threads of this process append one at a time: O_APPEND on Linux already puts each write whole at
    // the end, but the Windows C runtime moves to the end and then writes, so two writers could share a
    // place.
    static std::mutex appending;
    const std::lock_guard lock(appending);
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) {
        return std::unexpected(errno_text(errno != 0 ? errno : EIO));
    }
    // libstdc++ hands a write this large straight to the file in one call, and O_APPEND puts each call at
    // the end as a whole.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        return std::unexpected(errno_text(errno != 0 ? errno : EIO));
    }
    return {};
}

std::expected<ReadOutcome, std::string> read_whole_file(const std::filesystem::path& path) {
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        if (errno == ENOENT) {
            return ReadOutcome{true, {}};
        }
        return std::unexpected(errno_text(errno != 0 ? errno : EIO));
    }
    if (std::filesystem::is_directory(path)) {
        return std::unexpected(errno_text(EISDIR));
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        return std::unexpected(errno_text(errno != 0 ? errno : EIO));
    }
    return ReadOutcome{false, std::move(text).str()};
}

}  // namespace tarvik::core
