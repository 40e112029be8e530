// Files and folders through the wide API. Names travel as WTF-8 (wide.hpp), so a name that is not valid
// UTF-16 is listed, examined and opened like any other. Links are symbolic links and junctions: reparse
// points whose tag says they stand for another name.
#include "platform/file_system.hpp"

#include <shlobj.h>
#include <windows.h>

#include <memory>
#include <utility>

#include "platform/environment.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {

namespace {

std::string last_error_text() {
    return system_error_text(GetLastError());
}

bool is_link(DWORD attributes, DWORD reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(reparse_tag);
}

EntryKind kind_of(DWORD attributes, DWORD reparse_tag) {
    if (is_link(attributes, reparse_tag)) {
        return EntryKind::Other;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::Directory;
    }
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EntryKind::Other : EntryKind::File;
}

// File times count 100 ns steps from 1601; 11644473600 seconds lie between that and 1970.
std::optional<std::int64_t> unix_ms(std::int64_t ticks) {
    const std::int64_t ms = ticks / 10'000 - 11'644'473'600'000;
    if (ticks == 0 || ms < 0) {
        return std::nullopt;
    }
    return ms;
}

// The form of a path the API takes past MAX_PATH (260 characters), which deep trees reach: made full
// against the working folder (which also turns / into \\ and resolves . and ..), with \\?\\ in front (a
// share as \\?\\UNC\\server\\share). A path with NUL inside would be cut short by the API; nothing the system
// lists contains one.
std::expected<std::wstring, std::string> wide_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos || path.empty()) {
        return std::unexpected(system_error_text(ERROR_INVALID_NAME));
    }
    const std::wstring given = widen_name(path);
    if (given.starts_with(LR"(\\?\)")) {
        return given;
    }
    std::wstring full(given.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return std::unexpected(last_error_text());
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
        return LR"(\\?\)" + full;
    }
    if (full.starts_with(LR"(\\)") && !full.starts_with(LR"(\\.\)")) {
        return LR"(\\?\UNC\)" + full.substr(2);
    }
    return full;  // a device path stays as it is
}

std::expected<EntryMetadata, std::string> metadata_of(const std::wstring& path, bool follow_links) {
    // Opened for no access at all, which even a file locked by another program allows; the backup flag
    // is what lets CreateFileW open a folder.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    Handle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, flags, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_error_text());
    }
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof standard)) {
        return std::unexpected(last_error_text());
    }
    DWORD tag = 0;
    if (!follow_links && (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag_info{};
        if (GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag_info, sizeof tag_info)) {
            tag = tag_info.ReparseTag;
        }
    }
    EntryMetadata meta;
    meta.kind = kind_of(basic.FileAttributes, tag);
    meta.size = meta.kind == EntryKind::File ? static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) : 0;
    meta.modified_ms = unix_ms(basic.LastWriteTime.QuadPart);
    return meta;
}

// One open listing: the folder's path (children are named from it), the search handle, and the entry
// last handed out, whose name the caller sees through a view.
struct Listing {
    std::wstring folder;
    HANDLE search = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW found{};
    bool pending = false;  // `found` holds an entry not yet handed out
    std::string name;

    ~Listing() {
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
        }
    }
};

Listing* as_listing(void* handle) noexcept {
    return static_cast<Listing*>(handle);
}

std::wstring child_path(const std::wstring& folder, std::string_view name) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') {
        path += L'\\';
    }
    return path + widen_name(name);
}

}  // namespace

std::expected<EntryMetadata, std::string> path_metadata(std::string_view path, bool follow_links) {
    const auto wide = wide_path(path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    return metadata_of(*wide, follow_links);
}

std::expected<DirectoryReader, std::string> DirectoryReader::open(std::string_view path) {
    const auto wide = wide_path(path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    auto listing = std::make_unique<Listing>();
    listing->folder = *wide;
    // The basic form leaves out the 8.3 names, which nobody here needs.
    listing->search = FindFirstFileExW(child_path(*wide, "*").c_str(), FindExInfoBasic, &listing->found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (listing->search == INVALID_HANDLE_VALUE) {
        // A folder with no entries at all (a drive's root can be one) is no error.
        if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            return std::unexpected(last_error_text());
        }
        const auto meta = metadata_of(*wide, true);
        if (!meta || meta->kind != EntryKind::Directory) {
            return std::unexpected(meta ? system_error_text(ERROR_DIRECTORY) : meta.error());
        }
    } else {
        listing->pending = true;
    }
    return DirectoryReader(listing.release());
}

DirectoryReader::DirectoryReader(DirectoryReader&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DirectoryReader& DirectoryReader::operator=(DirectoryReader&& other) noexcept {
    if (this != &other) {
        delete as_listing(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DirectoryReader::~DirectoryReader() {
    delete as_listing(handle_);
}

std::optional<DirectoryReader::Entry> DirectoryReader::next() {
    Listing& listing = *as_listing(handle_);
    while (listing.search != INVALID_HANDLE_VALUE) {
        if (!listing.pending && !FindNextFileW(listing.search, &listing.found)) {
            return std::nullopt;
        }
        listing.pending = false;
        const std::wstring_view name(listing.found.cFileName);
        if (name == L"." || name == L"..") {
            continue;
        }
        listing.name = narrow_name(name);
        return Entry{listing.name, kind_of(listing.found.dwFileAttributes, listing.found.dwReserved0)};
    }
    return std::nullopt;
}

std::expected<DirectoryReader, std::string> DirectoryReader::open_child(std::string_view name) const {
    const std::wstring path = child_path(as_listing(handle_)->folder, name);
    const auto meta = metadata_of(path, false);
    if (!meta) {
        return std::unexpected(meta.error());
    }
    // A link to a folder is not gone into: a walk must not loop or leave the tree.
    if (meta->kind != EntryKind::Directory) {
        return std::unexpected(system_error_text(ERROR_DIRECTORY));
    }
    return open(narrow_name(path));
}

std::expected<EntryMetadata, std::string> DirectoryReader::metadata(std::string_view name) const {
    return metadata_of(child_path(as_listing(handle_)->folder, name), false);
}

std::expected<std::string, std::string> read_file_prefix(std::string_view path, std::size_t max_bytes) {
    const auto wide = wide_path(path);
    if (!wide) {
        return std::unexpected(wide.error());
    }
    Handle file(CreateFileW(wide->c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        return std::unexpected(last_error_text());
    }
    std::string bytes;
    const std::size_t wanted = max_bytes + 1;
    std::size_t filled = 0;
    bytes.resize(std::min<std::size_t>(wanted, 64 * 1024));
    while (filled < wanted) {
        if (filled == bytes.size()) {
            bytes.resize(std::min(wanted, bytes.size() * 2));
        }
        DWORD got = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - filled, 1U << 30));
        if (!ReadFile(file.get(), bytes.data() + filled, chunk, &got, nullptr)) {
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                break;  // a pipe whose writer has gone: its end
            }
            return std::unexpected(last_error_text());
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    bytes.resize(filled);
    return bytes;
}

// The profile folder: USERPROFILE as the session sets it, else the one the system keeps for the user.
std::expected<std::string, std::string> home_folder() {
    if (auto profile = process_environment()("USERPROFILE"); profile && !profile->empty()) {
        return *profile;
    }
    wchar_t* found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &found);
    if (FAILED(result)) {
        CoTaskMemFree(found);
        return std::unexpected(system_error_text(static_cast<unsigned long>(result)));
    }
    std::string path = narrow_name(found);
    CoTaskMemFree(found);
    return path;
}

}  // namespace tarvik::platform
