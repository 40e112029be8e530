#pragma once

#include <string_view>

namespace tarvik::platform {

// A notification through the desktop's notification server (org.freedesktop.Notifications, which
// GNOME Shell, KDE and the notification daemons of wlroots desktops all serve). Sent without waiting;
// where no server answers, nothing is shown.
void send_desktop_notification(std::string_view summary, std::string_view body);

}  // namespace tarvik::platform
