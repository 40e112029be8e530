// Preloaded into the panel: the first session-bus connection AppIndicator asks for is handed to it
// 300 ms late, while every other caller (its watch for the tray host among them) gets its own at once.
// That is the order in which AppIndicator, on a busy machine, looks for the tray host on a connection
// it does not have yet.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

typedef struct {
    GAsyncReadyCallback callback;
    gpointer user_data;
    GObject* source;
    GAsyncResult* result;
} Held;

static gboolean hand_over(gpointer data) {
    Held* held = data;
    held->callback(held->source, held->result, held->user_data);
    g_object_unref(held->result);
    g_free(held);
    return G_SOURCE_REMOVE;
}

static void hold(GObject* source, GAsyncResult* result, gpointer data) {
    Held* held = data;
    held->source = source;
    held->result = g_object_ref(result);
    g_timeout_add(300, hand_over, held);
}

void g_bus_get(GBusType bus_type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user_data) {
    static void (*real)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
    static gboolean held_once;
    if (real == NULL) {
        real = (void (*)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer))dlsym(RTLD_NEXT, "g_bus_get");
    }
    Dl_info caller;
    if (!held_once && dladdr(__builtin_return_address(0), &caller) != 0 && caller.dli_fname != NULL &&
        strstr(caller.dli_fname, "appindicator") != NULL) {
        held_once = TRUE;
        Held* held = g_new0(Held, 1);
        held->callback = callback;
        held->user_data = user_data;
        real(bus_type, cancellable, hold, held);
        return;
    }
    real(bus_type, cancellable, callback, user_data);
}
