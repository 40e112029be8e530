// A program the tests put where a system program is looked for (explorer.exe, pwsh.exe) or start
// directly. It writes its process id, working folder and arguments, each followed by a NUL, as UTF-8 into
// the file TARVIK_STAND_IN_RECORD names (written beside and renamed into place, so it appears whole),
// prints the file TARVIK_STAND_IN_OUTPUT names, waits TARVIK_STAND_IN_SLEEP_MS milliseconds, and exits with
// the code TARVIK_STAND_IN_EXIT holds.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/windows/wide.hpp"

namespace {

std::wstring variable(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value != nullptr ? value : L"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using tarvik::platform::narrow;
    if (const std::wstring record = variable(L"TARVIK_STAND_IN_RECORD"); !record.empty()) {
        std::string text = std::to_string(GetCurrentProcessId()) + '\0' +
                           narrow(std::filesystem::current_path().wstring()) + '\0';
        for (int i = 1; i < argc; ++i) {
            text += narrow(argv[i]);
            text += '\0';
        }
        const std::filesystem::path target(record);
        auto partial = target;
        partial += L".partial";
        std::ofstream(partial, std::ios::binary) << text;
        std::error_code error;
        std::filesystem::rename(partial, target, error);
    }
    if (const std::wstring output = variable(L"TARVIK_STAND_IN_OUTPUT"); !output.empty()) {
        std::ostringstream bytes;
        bytes << std::ifstream(std::filesystem::path(output), std::ios::binary).rdbuf();
        const std::string text = bytes.str();
        // Byte for byte: text mode would turn every line feed into CR LF.
        _setmode(_fileno(stdout), _O_BINARY);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
    Sleep(static_cast<DWORD>(std::wcstoul(variable(L"TARVIK_STAND_IN_SLEEP_MS").c_str(), nullptr, 10)));
    return static_cast<int>(std::wcstol(variable(L"TARVIK_STAND_IN_EXIT").c_str(), nullptr, 10));
}
