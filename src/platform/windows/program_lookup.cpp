/*
 * Turns a program name into a path by trying the running executable's folder and then the PATH
 * entries in order, returning the first candidate that is a regular file. A name that carries a
 * folder skips the search and comes back without a check that it exists.
 */
#include "platform/windows/program_lookup.hpp"

#include <vector>

#include "platform/environment.hpp"
#include "platform/paths.hpp"
#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;

bool is_file(const fs::path& path) {
    std::error_code ec;
    // With the error_code overload, a folder that is missing or can't be read counts as no match
    // instead of throwing.
    return fs::is_regular_file(path, ec);
}

}  // namespace

std::expected<fs::path, DWORD> find_program(std::string_view program) {
    fs::path name(widen(program));
    if (name.has_parent_path()) {
        return name;
    }
    if (!name.has_extension()) {
        name += L".exe";
    }
    std::vector<fs::path> folders;
    // If our own path can't be found, the search goes on with PATH alone.
    if (auto self = current_executable()) {
        folders.push_back(self->parent_path());
    }
    // Folders are separated by semicolons; one with a semicolon in its name is written in quotes.
    std::wstring entry;
    bool quoted = false;
    // The added semicolon flushes the last entry: C:\a;"C:\b;c" gives C:\a and C:\b;c.
    for (wchar_t c : widen(process_environment()("PATH").value_or("")) + L';') {
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && !quoted) {
            if (!entry.empty()) {
                folders.emplace_back(std::move(entry));
            }
            // The move above leaves the string in an unspecified state, so it must be cleared
            // before it is reused.
            entry.clear();
        } else {
            entry += c;
        }
    }
    for (const auto& folder : folders) {
        if (is_file(folder / name)) {
            return folder / name;
        }
    }
    return std::unexpected(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace tarvik::platform
