/*
 * Reacts when the process behind a web view ends: the signal handler asks PageCrashes for the next
 * step, then either loads the recovery address in the same view or swaps the view for a text
 * label. A Watch allocated per call carries the crash history and the window from one termination
 * to the next.
 */
#include "platform/linux/web_process_watch.hpp"

#include <cstdio>
#include <string>

#include "platform/page_recovery.hpp"

namespace tarvik::platform {
namespace {

struct Watch {
    GtkWindow* window = nullptr;
    PageCrashes crashes;
    WebKitWebView* kept_view = nullptr;  // held once the window shows the text instead

    ~Watch() {
        if (kept_view != nullptr) {
            g_object_unref(kept_view);
        }
    }
};

const char* reason_text(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            break;
    }
    return "was ended";
}

// The view leaves the window (still alive: the shell keeps using it) and a label takes its place, in
// the page's own colours.
void show_fallback(Watch& watch, WebKitWebView* view) {
    // Taken before the removal, because the container drops its own reference and that could be
    // the last one.
    watch.kept_view = WEBKIT_WEB_VIEW(g_object_ref(view));
    gtk_container_remove(GTK_CONTAINER(watch.window), GTK_WIDGET(view));
    GtkWidget* label = gtk_label_new(std::string(kPageKeepsCrashingText).c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    GtkCssProvider* style = gtk_css_provider_new();
    gtk_css_provider_load_from_data(style, "label { background: #1a1b26; color: #e7e7ea; padding: 24px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(style);
    gtk_container_add(GTK_CONTAINER(watch.window), label);
    // A widget added to a window that is already shown stays hidden until it is shown itself.
    gtk_widget_show(label);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& watch = *static_cast<Watch*>(data);
    // GLib's monotonic clock counts microseconds, so 5,000,000 becomes 5,000 ms; changes to the
    // wall clock don't disturb the crash timing.
    const auto next = watch.crashes.crashed(g_get_monotonic_time() / 1000);
    std::fprintf(stderr, "[tarvik] the page's web process %s; %s\n", reason_text(reason),
                 next == PageCrashes::Next::Reload ? "loading the page again" : "it keeps dying, not again");
    if (next == PageCrashes::Next::Reload) {
        webkit_web_view_load_uri(view, std::string(kRecoveredPageUrl).c_str());
    } else {
        show_fallback(watch, view);
    }
}

}  // namespace

void watch_web_process(WebKitWebView* view, GtkWindow* window) {
    // The signal connection owns the Watch: its destroy callback deletes it when the handler is
    // removed, so nothing else may free it.
    auto* watch = new Watch{window, {}, nullptr};
    g_signal_connect_data(
        view, "web-process-terminated", G_CALLBACK(on_terminated), watch,
        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, static_cast<GConnectFlags>(0));
}

}  // namespace tarvik::platform
