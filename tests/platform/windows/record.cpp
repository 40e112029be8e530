#include "record.hpp"

#include <chrono>
#include <thread>

#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> wait_for_record(const fs::path& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    std::vector<std::string> strings;
    if (!fs::exists(path)) {
        return strings;
    }
    const std::string text = read_file(path);
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        strings.push_back(text.substr(start, end - start));
    }
    return strings;
}

fs::path programs_folder() {
    return platform::current_executable().value().parent_path();
}

}  // namespace tarvik::test
