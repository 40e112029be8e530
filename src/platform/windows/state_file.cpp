#include "platform/state_file.hpp"

#include <windows.h>

#include <cstdio>
#include <random>

#include "core/files.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

std::string last_error_text() {
    return system_error_text(GetLastError());
}

// A name beside the target that no other writer picks: 64 random bits from the system's generator.
std::wstring temporary_name(const std::filesystem::path& target) {
    static thread_local std::random_device random;
    const auto bits = (static_cast<unsigned long long>(random()) << 32) | random();
    wchar_t suffix[24];
    std::swprintf(suffix, std::size(suffix), L".tmp-%016llx", bits);
    return target.wstring() + suffix;
}

// Writes and flushes the temporary file; 0 or the error.
DWORD fill_temporary(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            return GetLastError();
        }
        bytes.remove_prefix(written);
    }
    return FlushFileBuffers(file) ? 0 : GetLastError();
}

// Renames the temporary file over the target, write-through: the call returns once the rename is on the
// disk, as the folder's flush does on Linux. While a reader has the target open, for the moment a
// read takes, Windows refuses to replace it ("access denied"; the reader shares delete, which lets the
// name go but not be taken over at once), so the rename is tried again for a short while.
bool move_over(const std::wstring& temporary, const std::wstring& target) {
    constexpr int kAttempts = 200;
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(temporary.c_str(), target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == kAttempts) {
            SetLastError(error);
            return false;
        }
        Sleep(attempt < 20 ? 0 : 1);
    }
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes) {
    std::wstring temporary;
    Handle file;
    // CREATE_NEW fails on a name that exists, so a temporary file is never shared; a clash of random
    // names only costs another draw.
    for (int attempt = 0; attempt < 8; ++attempt) {
        temporary = temporary_name(target);
        file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file.get() != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file.get() == INVALID_HANDLE_VALUE) {
        return std::unexpected("write tmp: " + last_error_text());
    }
    if (const DWORD error = fill_temporary(file.get(), bytes); error != 0) {
        file.reset();
        DeleteFileW(temporary.c_str());
        return std::unexpected("write tmp: " + system_error_text(error));
    }
    file.reset();
    if (!move_over(temporary, target.wstring())) {
        const std::string error = last_error_text();
        DeleteFileW(temporary.c_str());
        return std::unexpected("rename: " + error);
    }
    return {};
}

std::expected<StateFileRead, std::string> read_state_file(const std::filesystem::path& path) {
    const std::string shown = core::path_to_utf8(path);
    // Sharing delete as well, so a writer can rename over the file while it is read. Backup semantics
    // open a folder too, which is then refused as not a file rather than with "access denied".
    Handle file(CreateFileW(path.wstring().c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return StateFileRead{true, {}};
        }
        return std::unexpected("read " + shown + ": " + system_error_text(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return std::unexpected(shown + ": not a regular file");
    }
    StateFileRead read;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            return std::unexpected("read " + shown + ": " + last_error_text());
        }
        if (got == 0) {
            return read;
        }
        read.text.append(buffer, got);
    }
}

}  // namespace tarvik::platform
