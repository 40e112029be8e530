/*
 * Writes one diagnostic line to standard error and then ends the process.
 */
#include "core/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace tarvik::core {

void fatal(std::string_view step, std::string_view error) noexcept {
    // The views need not end in a zero byte, so their lengths are passed along.
    std::fprintf(stderr, "[tarvik] fatal error: %.*s: %.*s\n", static_cast<int>(step.size()), step.data(),
                 static_cast<int>(error.size()), error.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace tarvik::core
