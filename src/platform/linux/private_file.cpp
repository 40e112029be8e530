/*
 * Writes bytes to a newly created file that only its owner may open, so an older file's
 * permissions are not inherited. A name already taken is freed only when it holds a regular file
 * of the effective user; a link, folder or foreign file makes the call fail.
 */
#include "platform/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarvik::platform {
namespace {

std::string system_text(int error) {
    return std::generic_category().message(error);
}

int create_exclusively(const std::filesystem::path& path) {
    // O_EXCL fails with EEXIST for any existing entry, even a dangling link.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Ours, and a plain file: the only kind of existing entry that may be removed to make room.
bool is_own_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::expected<void, std::string> write_private_file(const std::filesystem::path& path,
                                                    std::string_view bytes) {
    int fd = create_exclusively(path);
    // One retry only: a name taken again in between is reported as an error.
    if (fd < 0 && errno == EEXIST && is_own_file(path) && ::unlink(path.c_str()) == 0) {
        fd = create_exclusively(path);
    }
    if (fd < 0) {
        return std::unexpected(system_text(errno));
    }
    int error = 0;
    while (!bytes.empty() && error == 0) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written >= 0) {
            // A write may take only part of the bytes; the rest goes round again.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        return std::unexpected(system_text(error));
    }
    return {};
}

}  // namespace tarvik::platform
