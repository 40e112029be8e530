#include "platform/opener.hpp"

#include "platform/windows/child_run.hpp"
#include "platform/windows/shell_start.hpp"

namespace tarvik::platform {

// start finds the handler the way Explorer does (the scheme's or the file type's open command) and
// returns once it is started; a non-zero exit is start's own report that it found none or could not start
// it.
std::expected<void, std::string> open_with_default_handler(std::string_view target) {
    const auto exit_code = shell_start(target);
    if (!exit_code) {
        return std::unexpected("cmd: " + exit_code.error());
    }
    if (*exit_code != 0) {
        return std::unexpected(exit_status_text(*exit_code));
    }
    return {};
}

}  // namespace tarvik::platform
