/*
 * Prints a start-up error to stderr, shows it in a message box unless TARVIK_NO_MESSAGE_BOX is
 * exactly "1", and returns 1.
 */
#include "platform/start_failure.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/windows/wide.hpp"

namespace tarvik::platform {

int report_start_failure(std::string_view text) {
    // The precision bounds the output, since a string_view need not be null-terminated.
    std::fprintf(stderr, "[tarvik] start-up failed: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    const char* quiet = std::getenv("TARVIK_NO_MESSAGE_BOX");
    if (quiet == nullptr || std::string_view(quiet) != "1") {
        MessageBoxW(nullptr, widen(text).c_str(), L"Tarvik", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    }
    return 1;
}

}  // namespace tarvik::platform
