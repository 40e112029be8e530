/*
 * Reads metadata, directory listings, file beginnings and the home folder through POSIX calls, and
 * hands failures back as the system's error text. Paths from outside pass through c_path before
 * they reach the kernel. A DirectoryReader owns one open directory stream, and its lookups of
 * children go through that stream's descriptor, so they stay with the opened directory even if its
 * path is renamed meanwhile. Such lookups do not follow a link in the child's name, whereas
 * path_metadata leaves that choice to the caller.
 */
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace tarvik::platform {

namespace {

std::string system_text(int error) {
    return std::generic_category().message(error);
}

DIR* as_dir(void* handle) noexcept {
    return static_cast<DIR*>(handle);
}

// Links, pipes, sockets and devices all end up as Other; a link gets here as such only when the
// caller used a stat that does not follow it.
EntryKind kind_of_mode(mode_t mode) noexcept {
    if (S_ISDIR(mode)) {
        return EntryKind::Directory;
    }
    return S_ISREG(mode) ? EntryKind::File : EntryKind::Other;
}

EntryMetadata metadata_of(const struct stat& st) noexcept {
    EntryMetadata meta;
    meta.kind = kind_of_mode(st.st_mode);
    meta.size = static_cast<std::uint64_t>(st.st_size);
    // Times before 1970 leave modified_ms at its default. Otherwise seconds and nanoseconds are
    // joined: 5 s and 250,000,000 ns give 5250.
    if (st.st_mtim.tv_sec >= 0) {
        meta.modified_ms =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    }
    return meta;
}

// A path as a C string; the names the kernel hands us never contain NUL, but the page's paths might.
std::expected<std::string, std::string> c_path(std::string_view path) {
    // A C string ends at the first NUL, so "a\0b" would silently open "a"; it is refused as an
    // invalid argument instead.
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(system_text(EINVAL));
    }
    return std::string(path);
}

}  // namespace

std::expected<EntryMetadata, std::string> path_metadata(std::string_view path, bool follow_links) {
    const auto c = c_path(path);
    if (!c) {
        return std::unexpected(c.error());
    }
    struct stat st {};
    const int rc = follow_links ? stat(c->c_str(), &st) : lstat(c->c_str(), &st);
    if (rc != 0) {
        return std::unexpected(system_text(errno));
    }
    return metadata_of(st);
}

std::expected<DirectoryReader, std::string> DirectoryReader::open(std::string_view path) {
    const auto c = c_path(path);
    if (!c) {
        return std::unexpected(c.error());
    }
    DIR* dir = opendir(c->c_str());
    if (dir == nullptr) {
        return std::unexpected(system_text(errno));
    }
    return DirectoryReader(dir);
}

// The source is left with a null handle, so its destructor closes nothing. Such a reader may only
// be destroyed or assigned to, as the other methods use the handle unchecked.
DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) {
            closedir(as_dir(handle_));
        }
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DirectoryReader::~DirectoryReader() {
    if (handle_ != nullptr) {
        closedir(as_dir(handle_));
    }
}

// Gives entries in the order of the listing, without "." and "..". A read error ends the listing
// just as its real end does, since both make readdir return null.
std::optional<DirectoryReader::Entry> DirectoryReader::next() {
    while (true) {
        const dirent* entry = readdir(as_dir(handle_));
        if (entry == nullptr) {
            return std::nullopt;
        }
        // This is a view into the stream's own buffer, which the next readdir may overwrite.
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        switch (entry->d_type) {
            case DT_DIR:
                return Entry{name, EntryKind::Directory};
            case DT_REG:
                return Entry{name, EntryKind::File};
            case DT_UNKNOWN: {
                // Some file systems leave the type out of the listing; only then is the entry examined.
                struct stat st {};
                if (fstatat(dirfd(as_dir(handle_)), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;  // gone or unreadable: not a readable entry
                }
                return Entry{name, kind_of_mode(st.st_mode)};
            }
            // Links land here too, in line with the no-follow lookup above, so a walk over
            // Directory entries does not enter linked folders.
            default:
                return Entry{name, EntryKind::Other};
        }
    }
}

std::expected<DirectoryReader, std::string> DirectoryReader::open_child(std::string_view name) const {
    const std::string c(name);
    // O_NOFOLLOW and O_DIRECTORY make the open fail if the entry has been swapped for a link or a
    // file since it was listed.
    const int fd = openat(dirfd(as_dir(handle_)), c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(system_text(errno));
    }
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        // fdopendir takes over the descriptor only on success, so it is closed here; errno is
        // saved first because close may change it.
        const int error = errno;
        close(fd);
        return std::unexpected(system_text(error));
    }
    return DirectoryReader(dir);
}

std::expected<EntryMetadata, std::string> DirectoryReader::metadata(std::string_view name) const {
    const std::string c(name);
    struct stat st {};
    if (fstatat(dirfd(as_dir(handle_)), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(system_text(errno));
    }
    return metadata_of(st);
}

std::expected<std::string, std::string> read_file_prefix(std::string_view path, std::size_t max_bytes) {
    const auto c = c_path(path);
    if (!c) {
        return std::unexpected(c.error());
    }
    // Non-blocking open: a named pipe without a writer reads as empty instead of hanging the worker.
    const int fd = ::open(c->c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(system_text(errno));
    }
    std::string bytes;
    std::size_t filled = 0;
    // One byte beyond the limit is requested, so a result longer than max_bytes tells that the
    // file goes on.
    const std::size_t wanted = max_bytes + 1;
    bytes.resize(std::min<std::size_t>(wanted, 64 * 1024));
    while (filled < wanted) {
        // The buffer starts at 64 KiB at most and doubles up to the wanted size: for a limit of
        // 100000 it goes from 65536 to 100001, while a small file never costs the full limit.
        if (filled == bytes.size()) {
            bytes.resize(std::min(wanted, bytes.size() * 2));
        }
        const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
        // A signal merely repeats the read. A pipe that has a writer but no data yet fails here
        // instead of waiting, and what was read before an error is dropped.
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno == EAGAIN ? EWOULDBLOCK : errno;
            close(fd);
            return std::unexpected(system_text(error));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    close(fd);
    bytes.resize(filled);
    return bytes;
}

std::expected<std::string, std::string> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home);
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::string buffer(16 * 1024, '\0');
    // The strings of entry point into buffer, so pw_dir is copied out before returning. A user
    // without an entry gives rc 0 with found null, hence the separate error text.
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) {
        return std::unexpected(rc != 0 ? system_text(rc) : std::string("no home folder for this user"));
    }
    return std::string(found->pw_dir);
}

}  // namespace tarvik::platform
