#include "platform/opener.hpp"

#include "platform/windows/shell_start.hpp"

namespace tarvik::platform {

// start finds the handler the way Explorer does (the scheme's or the file type's open command) and
// returns once it is started; a non-zero exit is start's own report that it found none or could not start
// it.
std::expected<void, std::string> open_with_default_handler(std::string_view target) {
    return start_through_cmd(target, "start", true);
}

}  // namespace tarvik::platform
