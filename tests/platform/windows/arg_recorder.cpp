// Writes every argument after the first, each followed by a NUL, as UTF-8 into the file the first one
// names. The file appears whole: it is written beside and renamed into place.
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/windows/wide.hpp"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    std::string record;
    for (int i = 2; i < argc; ++i) {
        record += tarvik::platform::narrow(argv[i]);
        record += '\0';
    }
    const std::filesystem::path target(argv[1]);
    auto partial = target;
    partial += L".partial";
    std::ofstream(partial, std::ios::binary) << record;
    std::error_code error;
    std::filesystem::rename(partial, target, error);
    return error ? 1 : 0;
}
