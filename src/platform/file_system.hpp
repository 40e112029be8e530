#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform {

// The separator written between a folder and a name, and those read as one (Windows takes both).
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
#endif

// What an entry is by itself, links not followed: a link to a folder is Other.
enum class EntryKind : std::uint8_t { Directory, File, Other };

struct EntryMetadata {
    EntryKind kind = EntryKind::Other;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_ms;  // absent when unknown or before 1970
};

// Metadata of a path used exactly as given (a relative path is resolved against the working folder).
// The error is the system's text ("No such file or directory").
std::expected<EntryMetadata, std::string> path_metadata(std::string_view path, bool follow_links);

// One open folder, read entry by entry in the order the file system keeps them. Children are opened
// relative to their parent, so a deep walk never rebuilds or re-resolves whole paths.
class DirectoryReader {
  public:
    struct Entry {
        std::string_view name;  // valid until the next call to next()
        EntryKind kind = EntryKind::Other;
    };

    static std::expected<DirectoryReader, std::string> open(std::string_view path);

    DirectoryReader(DirectoryReader&& other) noexcept;
    DirectoryReader& operator=(DirectoryReader&& other) noexcept;
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;
    ~DirectoryReader();

    // The next entry other than "." and ".."; none at the end or when the folder cannot be read further.
    // The kind comes from the listing itself; the file system is asked only when the listing cannot say.
    std::optional<Entry> next();

    // A child folder by name; a link is never followed, so a walk cannot loop.
    std::expected<DirectoryReader, std::string> open_child(std::string_view name) const;

    // Metadata of a child entry, links not followed.
    std::expected<EntryMetadata, std::string> metadata(std::string_view name) const;

  private:
    explicit DirectoryReader(void* handle) noexcept : handle_(handle) {}
    void* handle_ = nullptr;
};

// The file's bytes, at most max_bytes + 1 of them, so a caller can tell that a file grew past its limit
// (or is an endless device) without reading it all. Opening never waits on a pipe without a writer.
std::expected<std::string, std::string> read_file_prefix(std::string_view path, std::size_t max_bytes);

// The user's home folder: $HOME, else the password database's entry.
std::expected<std::string, std::string> home_folder();

}  // namespace tarvik::platform
