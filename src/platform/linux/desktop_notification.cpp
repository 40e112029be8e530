/*
 * Fires a single Notify call at the session bus and forgets it: without a bus it returns at once,
 * and with no callback on the call a failure goes unnoticed.
 */
#include "platform/linux/desktop_notification.hpp"

#include <gio/gio.h>

#include <string>

namespace tarvik::platform {

void send_desktop_notification(std::string_view summary, std::string_view body) {
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (connection == nullptr) {
        return;
    }
    // Inside the tuple the two null pointers stand for an empty actions array and empty hints, and
    // the final -1 leaves the display time to the server.
    g_dbus_connection_call(connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "Notify",
                           g_variant_new("(susssasa{sv}i)", "Tarvik", 0U, "", std::string(summary).c_str(),
                                         std::string(body).c_str(), nullptr, nullptr, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    g_object_unref(connection);
}

}  // namespace tarvik::platform
