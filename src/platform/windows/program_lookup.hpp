#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string_view>

namespace tarvik::platform {

// Where a program named without a folder is found: our own program's folder first, then each folder of
// PATH (quoted folders understood); a name without an extension is tried as ".exe", the only kind
// CreateProcessW starts without an interpreter. A name with a folder is taken as it is. The working
// folder is never searched, so a program dropped there cannot stand in for the one meant.
std::expected<std::filesystem::path, DWORD> find_program(std::string_view program);

}  // namespace tarvik::platform
