// The file manager is reached through the freedesktop FileManager1 interface on the session bus, which
// every major desktop's file manager implements; without one, the folder goes to xdg-open.
#include "platform/file_manager.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/opener.hpp"

namespace tarvik::platform {

namespace {

constexpr const char* kBusName = "org.freedesktop.FileManager1";
constexpr const char* kObjectPath = "/org/freedesktop/FileManager1";

struct GObjectUnref {
    void operator()(void* object) const noexcept { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};

std::string take_error(GError* error) {
    std::unique_ptr<GError, GErrorFree> owned(error);
    return owned ? std::string(owned->message) : std::string("unknown error");
}

// A file URI for the path; relative paths are taken from the working folder, as the other tools do.
std::expected<std::string, std::string> file_uri(const std::filesystem::path& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        return std::unexpected(take_error(error));
    }
    std::string result(uri);
    g_free(uri);
    return result;
}

// Whether anyone answers for the file manager's name now or can be started by the bus for it. Both are
// quick questions to the bus itself, never to the file manager.
bool file_manager_available(GDBusConnection* bus) {
    for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
        const bool has_owner = std::string_view(method) == "NameHasOwner";
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
            has_owner ? g_variant_new("(s)", kBusName) : nullptr,
            has_owner ? G_VARIANT_TYPE("(b)") : G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
            &error);
        if (reply == nullptr) {
            g_clear_error(&error);
            continue;
        }
        bool found = false;
        if (has_owner) {
            gboolean owned = FALSE;
            g_variant_get(reply, "(b)", &owned);
            found = owned != FALSE;
        } else {
            GVariantIter* names = nullptr;
            g_variant_get(reply, "(as)", &names);
            const gchar* name = nullptr;
            while (!found && g_variant_iter_next(names, "&s", &name)) {
                found = std::string_view(name) == kBusName;
            }
            g_variant_iter_free(names);
        }
        g_variant_unref(reply);
        if (found) {
            return true;
        }
    }
    return false;
}

// Sends ShowItems or ShowFolders without asking for a reply: a file manager that is slow to start (or
// hangs) never holds up the command.
bool send_show(GDBusConnection* bus, const std::string& uri, bool select_file) {
    GPtr<GDBusMessage> message(g_dbus_message_new_method_call(kBusName, kObjectPath, kBusName,
                                                              select_file ? "ShowItems" : "ShowFolders"));
    const gchar* uris[] = {uri.c_str(), nullptr};
    g_dbus_message_set_body(message.get(), g_variant_new("(^ass)", uris, ""));
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    GError* error = nullptr;
    if (!g_dbus_connection_send_message(bus, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                        &error)) {
        g_clear_error(&error);
        return false;
    }
    // The connection is closed right after; the message must have left first.
    const bool flushed = g_dbus_connection_flush_sync(bus, nullptr, &error) != FALSE;
    g_clear_error(&error);
    return flushed;
}

GPtr<GDBusConnection> session_bus() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        g_clear_error(&error);
        return nullptr;
    }
    // A private connection per call: nothing is kept between calls, and a test's private bus is honoured.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    g_clear_error(&error);
    return GPtr<GDBusConnection>(bus);
}

}  // namespace

std::expected<void, std::string> show_in_file_manager(std::string_view path, bool select_file) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) {
        return std::unexpected(ec.message());
    }
    const auto uri = file_uri(absolute);
    if (!uri) {
        return std::unexpected(uri.error());
    }
    if (auto bus = session_bus();
        bus && file_manager_available(bus.get()) && send_show(bus.get(), *uri, select_file)) {
        return {};
    }
    // No file manager on the bus: open the folder itself (a file's own folder) with the default handler.
    // A URI, never a bare path, so a name beginning with "-" cannot read as an option.
    if (select_file) {
        const auto folder = file_uri(absolute.parent_path());
        if (!folder) {
            return std::unexpected(folder.error());
        }
        return open_with_default_handler(*folder);
    }
    return open_with_default_handler(*uri);
}

}  // namespace tarvik::platform
