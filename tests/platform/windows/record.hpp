#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarvik::test {

// The NUL-separated strings a recorder program wrote to `path`, waiting up to ten seconds for the file to
// appear and be readable; none if it never does.
std::vector<std::string> wait_for_record(const std::filesystem::path& path);

// The test program's own folder, where the recorder programs are built.
std::filesystem::path programs_folder();

}  // namespace tarvik::test
