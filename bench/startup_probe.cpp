// The bare window bench/startup.sh measures the panel against: a GTK 3 window hosting WebKitGTK with
// a tiny page, set up as the panel sets up its own (transparent, undecorated, an RGBA visual where a
// compositor runs), reporting its first painted frame the same way (two animation frames after the
// page's script ran) and answering one message from the page as a command. Whatever the panel costs
// beyond this is its page and its own start-up work.
//   startup_probe        prints "[tarvik] first command answered at <Unix ms>" and
//                        "[tarvik] first frame painted at <Unix ms>", then runs until ended

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>html,body{margin:0;height:100%;"
    "background:transparent}main{height:100%;background:rgba(18,18,22,.92);color:#e7e7ea;"
    "font:14px sans-serif;padding:12px}</style></head><body><main>probe</main></body></html>";

// The same report as the panel's: a command at once, the frame two animation frames later.
constexpr const char* kReportScript =
    "window.webkit.messageHandlers.probe.postMessage('command');"
    "requestAnimationFrame(() => requestAnimationFrame(() => "
    "window.webkit.messageHandlers.probe.postMessage('frame')));";

void print_mark(const char* what) {
    std::printf("[tarvik] %s at %lld\n", what, static_cast<long long>(g_get_real_time() / 1000));
    std::fflush(stdout);
}

void on_message(WebKitUserContentManager* /*manager*/, WebKitJavascriptResult* result, gpointer window) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* text = jsc_value_to_string(value);
    if (g_strcmp0(text, "command") == 0) {
        print_mark("first command answered");
    } else if (g_strcmp0(text, "frame") == 0) {
        gtk_widget_set_opacity(GTK_WIDGET(window), 1.0);
        print_mark("first frame painted");
    }
    g_free(text);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 420, 900);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
        visual != nullptr && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(window, visual);
    }
    gtk_widget_set_app_paintable(window, TRUE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script =
        webkit_user_script_new(kReportScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(content, "script-message-received::probe", G_CALLBACK(on_message), window);
    webkit_user_content_manager_register_script_message_handler(content, "probe");

    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &transparent);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, kPage, "about:blank");
    // See-through until the page has drawn, as the panel does.
    gtk_widget_set_opacity(window, 0.0);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
