/* A minimal org.kde.StatusNotifierWatcher for the end-to-end tests: there is no desktop tray under
 * Xvfb, so this accepts the panel's tray registration and prints "<sender> <path>" for each item,
 * which the tests then drive over D-Bus like a tray host would. */
#include <gio/gio.h>
#include <stdio.h>

/* GDBus checks incoming calls against this description before on_call runs, so a call with other
   argument types is refused there and the string can be unpacked directly. */
static const char kIntrospection[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "<signal name='StatusNotifierHostRegistered'/>"
    "</interface></node>";

/* Strings of sender plus object path, owned by the array: on_call adds them and on_get reads them. */
static GPtrArray* items;

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* iface,
                    const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    (void)path; (void)data;
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
        const gchar* item = NULL;
        /* The & makes item point into params instead of a copy, so it must not be freed. */
        g_variant_get(params, "(&s)", &item);
        /* Items may register by bus name or by object path; both resolve to the sender. */
        const gchar* object = item[0] == '/' ? item : "/StatusNotifierItem";
        /* Sender :1.5 registering by bus name gives :1.5/StatusNotifierItem. The array takes
           ownership of the text. */
        gchar* entry = g_strdup_printf("%s%s", sender, object);
        g_ptr_array_add(items, entry);
        printf("%s %s\n", sender, object);
        /* Stdout is fully buffered on a pipe, so without this a waiting reader would not see the
           line. */
        fflush(stdout);
        g_dbus_connection_emit_signal(connection, NULL, "/StatusNotifierWatcher", iface,
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", entry), NULL);
    }
    /* A null value sends an empty reply; with no reply the caller would wait until its timeout. */
    g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_get(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* iface,
                        const gchar* name, GError** error, gpointer data) {
    (void)connection; (void)sender; (void)path; (void)iface; (void)error; (void)data;
    if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    /* The length is passed because the array has no closing null. */
    return g_variant_new_strv((const gchar* const*)items->pdata, (gssize)items->len);
}

static const GDBusInterfaceVTable kVtable = {on_call, on_get, NULL, {0}};

/* Runs once the connection exists but before the name is requested, so the object is in place when
   clients first see the name. */
static void on_bus(GDBusConnection* connection, const gchar* name, gpointer data) {
    (void)name; (void)data;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, NULL);
    g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &kVtable, NULL,
                                      NULL, NULL);
}

static void on_name(GDBusConnection* connection, const gchar* name, gpointer data) {
    (void)connection; (void)data;
    printf("ready %s\n", name);
    fflush(stdout);
}

int main(void) {
    items = g_ptr_array_new_with_free_func(g_free);
    /* Adding and removing an entry leaves the array empty but with pdata allocated; a new array
       has a null pdata. g_free on the null entry does nothing. */
    g_ptr_array_add(items, NULL);
    g_ptr_array_remove_index(items, 0);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                   NULL, NULL, NULL);
    g_main_loop_run(g_main_loop_new(NULL, FALSE));
    return 0;
}
