#include "platform/start_failure.hpp"

#include <cstdio>

namespace tarvik::platform {

// Started from a terminal or a desktop entry, the text lands on standard error or in the session's log.
int report_start_failure(std::string_view text) {
    std::fprintf(stderr, "[tarvik] start-up failed: %.*s\n", static_cast<int>(text.size()), text.data());
    return 1;
}

}  // namespace tarvik::platform
