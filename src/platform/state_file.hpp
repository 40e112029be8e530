#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvik::platform {

// The small per-user files (window state, engine settings, the apps cache) are read by one program while
// another may be rewriting them, and a writer may be killed or run out of room at any moment. These two
// calls are the only way they are read and written.

// Replaces the file's content as one step: the bytes go to a temporary file of a name no other writer
// uses, in the same folder, are flushed to the disk, and the temporary file is renamed over the target,
// whose folder is then flushed too. A reader sees the old content or the new, whole; two writers at once
// leave one of theirs. A failure removes the temporary file and leaves the target as it was. Errors read
// "write tmp: {error}" (making, writing or flushing the temporary file) or "rename: {error}".
std::expected<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes);

// The whole content of a regular file. Opening never waits (a named pipe in the file's place would wait
// for a writer forever), and anything but a regular file is refused with "{path}: not a regular file";
// other errors read "read {path}: {error}". A missing file is reported through `missing`.
struct StateFileRead {
    bool missing = false;
    std::string text;
};
std::expected<StateFileRead, std::string> read_state_file(const std::filesystem::path& path);

}  // namespace tarvik::platform
