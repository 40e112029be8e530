#include "record.hpp"

#include <chrono>
#include <thread>

#include "platform/paths.hpp"
#include "support/temp_dir.hpp"

namespace tarvik::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> wait_for_record(const fs::path& path) {
    // The recorder renames its file into place, and until it closes its handle on the new name Windows
    // refuses to open the file for reading: the name can be there a moment before the text can be read.
    std::string text;
    for (int i = 0; i < 1000 && text.empty(); ++i) {
        if (fs::exists(path)) {
            text = read_file(path);
        }
        if (text.empty()) {
            std::this_thread::sleep_for(10ms);
        }
    }
    std::vector<std::string> strings;
    for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        strings.push_back(text.substr(start, end - start));
    }
    return strings;
}

fs::path programs_folder() {
    return platform::current_executable().value().parent_path();
}

}  // namespace tarvik::test
