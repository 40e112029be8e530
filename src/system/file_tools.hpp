#pragma once

// Read-only access to the user's files for the file browser and the chat's attachments, and one way
// out to the desktop's file manager. Paths are used exactly as the page sends them.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tarvik::system {

inline constexpr std::size_t kListLimit = 1000;
inline constexpr std::uint64_t kTextFileLimit = 5ULL * 1024 * 1024;
inline constexpr std::size_t kBinaryProbeBytes = 8192;
inline constexpr std::uint32_t kDefaultSearchHits = 50;
inline constexpr std::uint32_t kMaxSearchHits = 500;
inline constexpr int kSearchDepth = 12;

struct FileEntry {
    std::string name;
    std::string path;
    bool is_dir = false;
    bool is_file = false;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // Unix milliseconds
};

struct DirectoryListing {
    std::vector<FileEntry> entries;
    bool truncated = false;
    std::uint64_t total = 0;
};

struct TextFile {
    std::string path;
    std::string content;
    std::uint64_t size = 0;
};

struct SearchResult {
    std::vector<FileEntry> hits;
    bool truncated = false;
};

std::expected<DirectoryListing, std::string> list_directory(std::string_view path);
std::expected<FileEntry, std::string> file_info(std::string_view path);
std::expected<TextFile, std::string> read_text_file(std::string_view path);
SearchResult search_files(std::string_view root, std::string_view query,
                          std::optional<std::uint32_t> max_results);
std::expected<void, std::string> open_in_explorer(std::string_view path);

// An image as a data URL for the preview pane and the chat's attachments.
inline constexpr std::uint64_t kImageLimit = 20ULL * 1024 * 1024;
std::expected<std::string, std::string> read_image_data_url(std::string_view path);

// The folder names a search never reports or enters, compared ignoring the case of A-Z only.
bool is_skipped_folder(std::string_view name) noexcept;

// The first ill-formed sequence, described as a decoder would ("invalid utf-8 sequence of 1 bytes from
// index 5"); none for valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

core::Json to_json(const FileEntry& entry);
core::Json to_json(const DirectoryListing& listing);
core::Json to_json(const TextFile& file);
core::Json to_json(const SearchResult& result);

}  // namespace tarvik::system
