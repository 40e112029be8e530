#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>

namespace tarvik::platform {

inline constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";

// What a portal request ended with: the response code (0 success, 1 cancelled by the user, 2 other)
// with its results, or the text of a call the portal refused outright (no such interface, no portal).
struct PortalAnswer {
    unsigned code = 2;
    GVariant* results = nullptr;  // a{sv}; valid during the callback only
    std::string error;
};

// Calls a portal method that answers through a Request object: `parameters` is given the handle token
// to put into the call's options, and `done` is called once with the Response signal of the request
// (whose path the portal derives from our unique bus name and that token), in the main context that
// was the thread's default when the request started.
void start_portal_request(GDBusConnection* connection, const char* interface, const char* method,
                          const std::function<GVariant*(const char* token)>& parameters,
                          std::function<void(const PortalAnswer&)> done);

}  // namespace tarvik::platform
