// Which way the screen is read. X11 on a Wayland desktop sees only the programs that run through
// XWayland (and XWayland's rootless root window cannot be read at all): a black picture must never pass
// for the user's screen, so a Wayland session asks the desktop's portal.

#include "platform/linux/session_screen_capture.hpp"

namespace tarvik::platform {
namespace {

bool is_wayland_session(const EnvLookup& env) {
    const auto type = env("XDG_SESSION_TYPE");
    const auto wayland = env("WAYLAND_DISPLAY");
    return (type && *type == "wayland") || (wayland && !wayland->empty());
}

}  // namespace

std::expected<RgbaImage, CaptureFailure> capture_first_monitor(const EnvLookup& env) {
    return is_wayland_session(env) ? capture_portal_first_monitor(env) : capture_x11_first_monitor(env);
}

}  // namespace tarvik::platform
