#include "platform/state_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/files.hpp"

namespace tarvik::platform {
namespace {

std::string system_text(int error) {
    return std::generic_category().message(error);
}

class Descriptor {
  public:
    explicit Descriptor(int fd) noexcept : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const noexcept { return fd_; }
    // The close's own error: some file systems report a failed write only there.
    int close() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Writes and flushes the temporary file; 0 or the error.
int fill_temporary(int fd, std::string_view bytes) {
    Descriptor file(fd);
    if (const int error = write_all(file.get(), bytes); error != 0) {
        return error;
    }
    if (::fsync(file.get()) != 0) {
        return errno;
    }
    return file.close();
}

int sync_folder(const std::filesystem::path& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) {
        return errno;
    }
    if (::fsync(dir.get()) != 0) {
        return errno;
    }
    return 0;
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes) {
    // mkostemp makes the name unique and opens with O_EXCL, so no two writers, and no file planted
    // under the name, ever share a temporary file.
    std::string temporary = target.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected("write tmp: " + system_text(errno));
    }
    if (const int error = fill_temporary(fd, bytes); error != 0) {
        ::unlink(temporary.c_str());
        return std::unexpected("write tmp: " + system_text(error));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return std::unexpected("rename: " + system_text(error));
    }
    // The rename is only on the disk once the folder is.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (const int error = sync_folder(folder); error != 0) {
        return std::unexpected("rename: " + system_text(error));
    }
    return {};
}

std::expected<StateFileRead, std::string> read_state_file(const std::filesystem::path& path) {
    const std::string shown = core::path_to_utf8(path);
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer; O_NOCTTY: a terminal in the
    // file's place does not become ours.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return StateFileRead{true, {}};
        }
        return std::unexpected("read " + shown + ": " + system_text(errno));
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) {
        return std::unexpected("read " + shown + ": " + system_text(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(shown + ": not a regular file");
    }
    StateFileRead read;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected("read " + shown + ": " + system_text(errno));
        }
        if (got == 0) {
            return read;
        }
        read.text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace tarvik::platform
