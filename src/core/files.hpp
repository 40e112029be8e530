#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik::core {

// A path from UTF-8 text, and its text in UTF-8. A std::filesystem::path made from, or read as, a plain
// std::string uses the ANSI code page on Windows, which holds few of the names users give their files.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// Appends the bytes with one write to a file opened for appending (created when missing), so concurrent
// writers each add a whole line; on Windows only the writers in one process, whose appends take turns.
// The error is the system's text.
std::expected<void, std::string> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// The whole file; a missing file is reported through `missing` rather than as an error.
struct ReadOutcome {
    bool missing = false;
    std::string text;
};
std::expected<ReadOutcome, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tarvik::core
