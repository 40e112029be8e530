/*
 * Names the processor architecture from the compiler's predefined macros, so the answer is fixed
 * at build time.
 */
#include "platform/system_probe.hpp"

namespace tarvik::platform {

std::string_view build_architecture() noexcept {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "x86";
#else
    return "unknown";
#endif
}

}  // namespace tarvik::platform
