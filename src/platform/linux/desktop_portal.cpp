// Requests to xdg-desktop-portal: the call returns a request object at once, the answer comes later
// as that object's Response signal. The signal is subscribed to before the call, at the path the
// portal will use, so that a quick answer is not missed.

#include "platform/linux/desktop_portal.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace tarvik::platform {
namespace {

// Together with the process id this keeps tokens apart, so two requests of one process never
// listen on the same path.
std::atomic<unsigned> next_token{0};

// State of one request, shared by the signal handler and the call's completion. Both hold the raw
// pointer, so it may be freed only once it is answered and the call has returned.
struct Pending {
    GDBusConnection* connection = nullptr;
    guint subscription = 0;
    std::function<void(const PortalAnswer&)> done;
    bool answered = false;
    bool call_returned = false;
};

// The first answer wins and later ones are dropped, which keeps done to a single call. It does not
// free pending; the callers do that through release_when_done.
void answer(Pending* pending, const PortalAnswer& result) {
    if (pending->answered) {
        return;
    }
    pending->answered = true;
    g_dbus_connection_signal_unsubscribe(pending->connection, pending->subscription);
    pending->done(result);
}

// Response may arrive before the call's own reply. Deleting on the answer alone would leave
// on_called with a dangling pointer.
void release_when_done(Pending* pending) {
    if (pending->answered && pending->call_returned) {
        g_object_unref(pending->connection);
        delete pending;
    }
}

void on_response(GDBusConnection* /*connection*/, const char* /*sender*/, const char* /*path*/,
                 const char* /*interface*/, const char* /*signal*/, GVariant* parameters, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        return;
    }
    guint32 code = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    answer(pending, PortalAnswer{.code = code, .results = results, .error = {}});
    // g_variant_get handed out a reference of our own for "@a{sv}"; dropping it here is why
    // results end with the callback.
    g_variant_unref(results);
    release_when_done(pending);
}

void on_called(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Set before answering, so that a failed call, which is answered right here, is also released
    // below. A successful reply only means that the wait for Response goes on.
    pending->call_returned = true;
    if (reply == nullptr) {
        answer(pending, PortalAnswer{.code = 2, .results = nullptr, .error = error->message});
        g_error_free(error);
    } else {
        g_variant_unref(reply);
    }
    release_when_done(pending);
}

}  // namespace

void start_portal_request(GDBusConnection* connection, const char* interface, const char* method,
                          const std::function<GVariant*(const char* token)>& parameters,
                          std::function<void(const PortalAnswer&)> done) {
    const std::string token =
        "tarvik" + std::to_string(getpid()) + "_" + std::to_string(next_token.fetch_add(1));
    // The unique name becomes a path element: ":1.42" turns into "1_42", giving
    // /org/freedesktop/portal/desktop/request/1_42/tarvik1234_0 for process 1234 and its first
    // token.
    std::string sender = g_dbus_connection_get_unique_name(connection);
    sender.erase(0, sender.starts_with(':') ? 1 : 0);
    std::replace(sender.begin(), sender.end(), '.', '_');
    const std::string path = std::string(kPortalPath) + "/request/" + sender + "/" + token;

    auto* pending = new Pending{.connection = G_DBUS_CONNECTION(g_object_ref(connection)),
                                .subscription = 0,
                                .done = std::move(done)};
    pending->subscription = g_dbus_connection_signal_subscribe(
        connection, kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_response, pending, nullptr);
    g_dbus_connection_call(connection, kPortalName, kPortalPath, interface, method, parameters(token.c_str()),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_called, pending);
}

}  // namespace tarvik::platform
