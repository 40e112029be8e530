// The web-view shell on Linux: a GTK 3 window hosting WebKitGTK, the tray through AppIndicator (a
// StatusNotifierItem on D-Bus) and the global shortcut through an X11 key grab (keybinder).

#include <gtk/gtk.h>
#include <keybinder.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/accelerator.hpp"
#include "platform/bridge_protocol.hpp"
#include "platform/desktop.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/gtk_file_dialog.hpp"
#include "platform/linux/web_process_watch.hpp"
#include "platform/opener.hpp"
#include "platform/permission_policy.hpp"
#include "platform/web_page.hpp"

namespace tarvik::platform {
namespace {

// WebKit commits localStorage writes this long after the transaction they join began (500 ms),
// with a margin.
constexpr guint kStorageCommitMs = 650;
// How long a quit waits at most for WebKit's storage to settle.
constexpr guint kQuitStorageLimitMs = 3000;

// How the shell's own scripts in the page call it.
constexpr std::string_view kPost = "window.webkit.messageHandlers.tarvik.postMessage";

// The page's own background in its narrow layout (app.css --bg-narrow), painted by the window itself
// where the screen has no compositor: there a see-through window is a black one.
constexpr GdkRGBA kPageBackground{0x1a / 255.0, 0x1b / 255.0, 0x26 / 255.0, 1.0};
// A page that never reports a frame (a broken asset, a stalled web process) still shows after this.
constexpr guint kFirstFrameLimitMs = 10000;
// A connected tray icon has its proxy to the tray host within milliseconds of the host's name; one
// that has none this long after is rebuilt, at most this many times (a host that takes no icon at all
// is not helped by more).
constexpr guint kTrayConnectGraceMs = 1500;
constexpr int kMostTrayRebuilds = 3;

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Switches one of WebKit's named features; a name this WebKit does not know changes nothing.
void set_feature(WebKitSettings* settings, std::string_view identifier, bool enabled) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (identifier == webkit_feature_get_identifier(feature)) {
            webkit_settings_set_feature_enabled(settings, feature, enabled ? TRUE : FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

class GtkDesktop;

// The desktop that is quitting, while it exists: the quit's callbacks find it here, so one that
// comes after the desktop has gone does nothing.
GtkDesktop* quitting_desktop = nullptr;

class GtkPanelWindow final : public PanelWindow {
  public:
    explicit GtkPanelWindow(GtkDesktop& owner) : owner_(owner) {}
    std::expected<void, std::string> show() override;
    std::expected<void, std::string> hide() override;
    std::expected<void, std::string> focus() override;
    std::expected<void, std::string> set_always_on_top(bool on_top) override;
    std::expected<void, std::string> set_size(std::int32_t width, std::int32_t height) override;
    std::expected<void, std::string> set_position(std::int32_t x, std::int32_t y) override;
    std::expected<MonitorInfo, std::string> primary_monitor() override;
    void choose_file(std::string_view title, std::function<void(FileChoice)> done) override;
    void read_clipboard_image(std::function<void(ClipboardImage)> done) override {
        read_clipboard_image_gtk(std::move(done));
    }

  private:
    GtkDesktop& owner_;
};

class GtkDesktop final : public Desktop {
  public:
    GtkDesktop(DesktopConfig config, AssetLookup assets)
        : config_(std::move(config)), assets_(std::move(assets)) {}
    ~GtkDesktop() override;

    std::expected<void, std::string> build();

    PanelWindow& window() override { return panel_; }
    void set_bridge_handler(BridgeHandler handler) override { bridge_ = std::move(handler); }
    void set_move_handler(std::function<void(WindowMoved)> handler) override {
        on_move_ = std::move(handler);
    }
    void set_close_handler(std::function<void()> handler) override { on_close_ = std::move(handler); }
    std::expected<void, std::string> create_tray(const TrayConfig& config, TrayCallbacks callbacks) override;
    std::expected<void, std::string> register_shortcut(std::string_view accelerator,
                                                       std::function<void()> on_press) override;
    void emit(std::string_view name, const core::Json& payload) override;
    void post(std::function<void()> task) override;
    std::expected<int, std::string> run(std::function<std::expected<void, std::string>()> set_up) override;
    void quit(int exit_code) override;

    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    int scale() const { return gtk_widget_get_scale_factor(window_); }

    // Where the window was when it was last hidden: a window manager may place a re-mapped window
    // anywhere, so show() puts it back.
    std::optional<std::pair<int, int>> hidden_at;

    // WebKit takes seconds to draw its first frame on a cold start, and until then a mapped window is a
    // black (or grey) rectangle. The window is mapped at once, so that WebKit renders, but is fully
    // transparent until the page reports its first frame or the time limit passes. Without a compositor
    // opacity does nothing and the window shows as before.
    void reveal_when_painted();
    void reveal(bool painted);

  private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);
    static void on_view_close(WebKitWebView* view, gpointer self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_draw_background(GtkWidget* widget, cairo_t* cr, gpointer self);
    void run_page_script(const std::string& script);
    static void end_main_loop();
    // Calls `then` once the network process has answered a request about the quitting page's storage.
    static void after_storage_settles(void (*then)());
    static void on_shortcut(const char* keystring, void* self);
    static void on_menu_item(GtkMenuItem* item, gpointer self);
    void make_indicator();
    static void on_tray_host_appeared(GDBusConnection* connection, const char* name, const char* owner,
                                      gpointer self);
    static gboolean on_tray_check(gpointer self);

    void start_drag();

    DesktopConfig config_;
    AssetLookup assets_;
    GtkPanelWindow panel_{*this};
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    TrayConfig tray_config_;
    std::string tray_icon_path_;
    guint tray_host_watch_ = 0;
    guint tray_check_ = 0;
    int tray_rebuilds_ = 0;
    BridgeHandler bridge_;
    std::function<void(WindowMoved)> on_move_;
    std::function<void()> on_close_;
    TrayCallbacks tray_callbacks_;
    std::function<void()> on_shortcut_;
    std::string shortcut_;
    std::optional<std::pair<int, int>> last_position_;
    guint last_button_ = 0;
    PageScriptQueue page_scripts_{[this](const std::string& script) { run_page_script(script); }};
    double last_root_x_ = 0;
    double last_root_y_ = 0;
    guint32 last_press_time_ = 0;
    int exit_code_ = 0;
    bool quitting_ = false;
    bool answered_once_ = false;
    bool revealed_ = false;
    bool painted_reported_ = false;  // the start-up trace names the page's frame even after a timed reveal
    guint reveal_timer_ = 0;
};

GtkDesktop::~GtkDesktop() {
    if (quitting_desktop == this) {
        quitting_desktop = nullptr;
    }
    if (!shortcut_.empty()) {
        keybinder_unbind_all(shortcut_.c_str());
    }
    if (tray_host_watch_ != 0) {
        g_bus_unwatch_name(tray_host_watch_);
    }
    if (tray_check_ != 0) {
        g_source_remove(tray_check_);
    }
    if (indicator_ != nullptr) {
        g_object_unref(indicator_);
    }
    if (window_ != nullptr) {
        gtk_widget_destroy(window_);
    }
    if (content_ != nullptr) {
        g_object_unref(content_);
    }
    if (context_ != nullptr) {
        g_object_unref(context_);
    }
}

std::expected<void, std::string> GtkDesktop::build() {
    // The web process paints the page with Skia on the CPU rather than through OpenGL, unless the user
    // chose otherwise. For a panel this small the GL path buys nothing and costs a GL context in the web
    // process and, on a machine without a GPU driver or with a cold shader cache, seconds of shader
    // compilation before the first frame (bench/startup.sh: 0.70x the time to the first painted frame
    // warm, 0.62x with a fresh home folder, 0.89x the memory; the page stays see-through where it
    // paints nothing). The web process inherits the variable when WebKit starts it.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    auto* data_manager =
        webkit_website_data_manager_new("base-data-directory", config_.web_data_dir.c_str(),
                                        "base-cache-directory", config_.web_cache_dir.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context_, "app", on_scheme_request, this, nullptr);
    auto* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    if (config_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    content_ = webkit_user_content_manager_new();
    auto* hub =
        webkit_user_script_new(std::string(kEventHubScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, hub);
    webkit_user_script_unref(hub);
    // Until the page reports its first frame the window stays see-through (reveal_when_painted).
    auto* first_frame =
        webkit_user_script_new(first_frame_script(kPost).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, first_frame);
    webkit_user_script_unref(first_frame);
    if (config_.trace_startup) {
        auto* probe =
            webkit_user_script_new(startup_probe_script(kPost).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, probe);
        webkit_user_script_unref(probe);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, "tarvik", nullptr);
    g_signal_connect(content_, "script-message-with-reply-received::tarvik", G_CALLBACK(on_script_message),
                     this);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                         "user-content-manager", content_, "is-controlled-by-automation",
                                         config_.automation ? TRUE : FALSE, nullptr));
    GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &transparent);
    auto* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The page's scrolling areas (the message list, every code block and wide table of an answer) scroll
    // on the page's own thread rather than each becoming a layer of its own. A streaming answer keeps
    // adding such areas, the list follows it on every draw, and the compositor redrew every layer each
    // time: with software GL that was more than half a core (bench/stream_window.sh: the web process at
    // 61 % of a core while an answer streams, 26 % without; the page's thread 13.2 % and 10.8 %).
    set_feature(settings, "AsyncOverflowScrolling", false);
    // The microphone for voice memos; the permission handler lets only our page have it. Under the
    // test switch WebKit's mock devices stand in for the machine's.
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_mock_capture_devices(settings, config_.automation ? TRUE : FALSE);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    if (config_.automation) {
        g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config_.title.c_str());
    gtk_window_set_default_size(window, config_.width, config_.height);
    GdkGeometry hints{};
    hints.min_width = config_.min_width;
    hints.min_height = config_.min_height;
    hints.max_width = config_.max_width;
    hints.max_height = config_.max_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    // Transparency: an RGBA visual and a window that lets the page paint its own background. Without a
    // compositor nothing can be see-through, so the window and the view start in the page's colour
    // instead of black.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual != nullptr && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(window_, visual);
    } else {
        webkit_web_view_set_background_color(view_, &kPageBackground);
        g_signal_connect(window_, "draw", G_CALLBACK(on_draw_background), nullptr);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    watch_web_process(view_, GTK_WINDOW(window_));
    return {};
}

std::expected<int, std::string> GtkDesktop::run(std::function<std::expected<void, std::string>()> set_up) {
    webkit_web_view_load_uri(view_, config_.start_url.c_str());
    reveal_when_painted();
    gtk_widget_show_all(window_);
    if (auto done = set_up(); !done) {
        return std::unexpected(done.error());
    }
    gtk_main();
    return exit_code_;
}

void GtkDesktop::quit(int exit_code) {
    exit_code_ = exit_code;
    if (quitting_) {
        return;
    }
    quitting_ = true;
    if (context_ == nullptr || view_ == nullptr || !page_scripts_.loaded() || gtk_main_level() == 0) {
        end_main_loop();
        return;
    }
    // The page keeps its chats in localStorage, which lives in WebKit's network process: that
    // process writes into a database transaction it commits only half a second after the
    // transaction began, and it dies with this process. Ending at once can therefore lose the
    // message sent or answered a moment ago. So the window goes at once; the page gets the
    // pagehide it would get on closing and saves; a request to the same storage comes back only
    // after those writes; and the loop ends once the commit that follows them is due and past.
    if (window_ != nullptr) {
        gtk_widget_hide(window_);
    }
    quitting_desktop = this;
    g_timeout_add(
        kQuitStorageLimitMs,
        [](gpointer) -> gboolean {
            end_main_loop();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    webkit_web_view_evaluate_javascript(
        view_, "window.dispatchEvent(new Event('pagehide'))", -1, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer) {
            after_storage_settles([] {
                g_timeout_add(
                    kStorageCommitMs,
                    [](gpointer) -> gboolean {
                        after_storage_settles(end_main_loop);
                        return G_SOURCE_REMOVE;
                    },
                    nullptr);
            });
        },
        nullptr);
}

void GtkDesktop::end_main_loop() {
    if (gtk_main_level() > 0) {
        gtk_main_quit();
    }
}

void GtkDesktop::after_storage_settles(void (*then)()) {
    if (quitting_desktop == nullptr) {
        return;
    }
    auto* data = webkit_web_context_get_website_data_manager(quitting_desktop->context_);
    webkit_website_data_manager_fetch(
        data, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer user) {
            GList* found = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                                    result, nullptr);
            g_list_free_full(found, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
            if (quitting_desktop != nullptr) {
                reinterpret_cast<void (*)()>(user)();
            }
        },
        reinterpret_cast<gpointer>(then));
}

void GtkDesktop::post(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void GtkDesktop::emit(std::string_view name, const core::Json& payload) {
    post([this, script = emit_script(name, payload)]() mutable { page_scripts_.send(std::move(script)); });
}

void GtkDesktop::run_page_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void GtkDesktop::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* desktop = static_cast<GtkDesktop*>(self);
    if (event == WEBKIT_LOAD_FINISHED) {
        desktop->page_scripts_.page_loaded();
    }
}

void GtkDesktop::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* desktop = static_cast<GtkDesktop*>(self);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Asset> asset;
    if (auto path = page_asset_path(uri)) {
        asset = desktop->assets_(*path);
    }
    if (!asset) {
        GError* error =
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", std::string(uri).c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : asset_headers(*asset, desktop->config_.content_security_policy)) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

gboolean GtkDesktop::on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer self) {
    auto* desktop = static_cast<GtkDesktop*>(self);
    // Only our own document may call the backend. Frames are forbidden by the page's policy and
    // navigation away is refused, so the main frame's address is the caller's.
    const char* page_uri = webkit_web_view_get_uri(desktop->view_);
    if (page_uri == nullptr || !is_page_address(page_uri)) {
        webkit_script_message_reply_return_error_message(reply, std::string(kForeignCaller).c_str());
        return TRUE;
    }
    char* text = jsc_value_to_json(value, 0);
    auto message = core::parse_json_strict(text != nullptr ? text : "null");
    g_free(text);
    auto call = message ? parse_bridge_call(*message) : std::unexpected(message.error());
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().c_str());
        return TRUE;
    }
    if (const HostCommand own = host_command(call->command); own != HostCommand::None) {
        if (own == HostCommand::StartDrag) {
            desktop->start_drag();
        } else {
            desktop->reveal(true);
        }
        auto* null_value = jsc_value_new_null(jsc_value_get_context(value));
        webkit_script_message_reply_return_value(reply, null_value);
        g_object_unref(null_value);
        return TRUE;
    }
    // The answer may come later (async commands), so the reply and its script context are kept.
    auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                          webkit_script_message_reply_unref);
    auto context =
        std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), GObjectUnref{});
    const bool trace = desktop->config_.trace_startup && !std::exchange(desktop->answered_once_, true);
    Reply answer = [held, context, trace](std::expected<core::Json, std::string> result) {
        if (trace) {
            std::printf("[tarvik] first command answered at %lld\n",
                        static_cast<long long>(g_get_real_time() / 1000));
            std::fflush(stdout);
        }
        if (!result) {
            webkit_script_message_reply_return_error_message(held.get(), result.error().c_str());
            return;
        }
        const std::string json = core::dump_compact(*result);
        auto* js = jsc_value_new_from_json(context.get(), json.c_str());
        webkit_script_message_reply_return_value(held.get(), js);
        g_object_unref(js);
    };
    if (!desktop->bridge_) {
        answer(std::unexpected(std::string(kBackendNotReady)));
        return TRUE;
    }
    desktop->bridge_(call->command, call->args, std::move(answer));
    return TRUE;
}

gboolean GtkDesktop::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer /*self*/) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view uri = raw != nullptr ? raw : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // target="_blank": the desktop's handler opens ordinary addresses; nothing opens inside the panel.
        if (opens_outside(uri)) {
            // Off the main thread: the hand-over may take a moment, and nobody is told its outcome.
            std::thread([target = std::string(uri)] { (void)open_with_default_handler(target); }).detach();
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (is_page_address(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

gboolean GtkDesktop::on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) {
    // The page asks for a drag from its mousedown handler; the press it refers to is this one.
    auto* desktop = static_cast<GtkDesktop*>(self);
    desktop->last_button_ = event->button;
    desktop->last_root_x_ = event->x_root;
    desktop->last_root_y_ = event->y_root;
    desktop->last_press_time_ = event->time;
    return FALSE;
}

void GtkDesktop::start_drag() {
    if (last_button_ == 0) {
        return;
    }
    gtk_window_begin_move_drag(gtk_window(), static_cast<gint>(last_button_), static_cast<gint>(last_root_x_),
                               static_cast<gint>(last_root_y_), last_press_time_);
}

gboolean GtkDesktop::on_configure(GtkWidget* /*widget*/, GdkEventConfigure* event, gpointer self) {
    auto* desktop = static_cast<GtkDesktop*>(self);
    const int factor = desktop->scale();
    const std::pair<int, int> position{event->x * factor, event->y * factor};
    // Configure events also report size changes; only a new position is a move.
    if (desktop->last_position_ != position) {
        desktop->last_position_ = position;
        if (desktop->on_move_) {
            desktop->on_move_(WindowMoved{position.first, position.second});
        }
    }
    return FALSE;
}

gboolean GtkDesktop::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    auto* desktop = static_cast<GtkDesktop*>(self);
    if (desktop->on_close_) {
        desktop->on_close_();
    }
    return TRUE;  // the window is never destroyed
}

// The microphone alone, for our own page alone; the camera, the screen, the location, notifications,
// device lists and anything asked by another page are refused.
gboolean GtkDesktop::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                           gpointer /*self*/) {
    const char* page_uri = webkit_web_view_get_uri(view);
    PermissionRequest asked{.page_uri = page_uri != nullptr ? page_uri : ""};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        asked.kind = PermissionKind::UserMedia;
        asked.audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
        asked.video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
        asked.display = webkit_user_media_permission_is_for_display_device(media) != FALSE;
    }
    if (grants_permission(asked, kPageOrigin)) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

void GtkDesktop::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                       gpointer self) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tarvik_desktop");
    webkit_application_info_set_version(info, 0, 6, 9);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkDesktop::on_automation_create_view(WebKitAutomationSession* /*session*/, gpointer self) {
    return static_cast<GtkDesktop*>(self)->view_;
}

void GtkDesktop::on_view_close(WebKitWebView* /*view*/, gpointer self) {
    // Only reachable under automation: the driver closes the view when its session ends.
    static_cast<GtkDesktop*>(self)->quit(0);
}

std::expected<void, std::string> GtkDesktop::create_tray(const TrayConfig& config, TrayCallbacks callbacks) {
    tray_callbacks_ = std::move(callbacks);
    tray_config_ = config;
    tray_icon_path_ = config_.web_cache_dir + "/" + config.id + ".png";
    g_mkdir_with_parents(config_.web_cache_dir.c_str(), 0700);
    {
        std::ofstream out(tray_icon_path_, std::ios::binary | std::ios::trunc);
        out << config.icon_png;
        if (!out) {
            return std::unexpected("tray icon: cannot write " + tray_icon_path_);
        }
    }
    make_indicator();
    if (indicator_ == nullptr) {
        return std::unexpected("tray icon: cannot create the indicator");
    }
    // AppIndicator asks for the session bus and watches for the tray host at the same time. When the
    // host's name is reported first, the indicator makes its proxy on a connection it does not have
    // yet, fails, and never registers while the host stays. So whenever the host is there, the panel
    // looks a moment later and builds the indicator again if it is still not connected.
    tray_host_watch_ =
        g_bus_watch_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                         on_tray_host_appeared, nullptr, this, nullptr);
    return {};
}

void GtkDesktop::make_indicator() {
    indicator_ = app_indicator_new(tray_config_.id.c_str(), tray_icon_path_.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) {
        return;
    }
    app_indicator_set_title(indicator_, tray_config_.tooltip.c_str());
    app_indicator_set_icon_full(indicator_, tray_icon_path_.c_str(), tray_config_.tooltip.c_str());
    // Each indicator gets a menu of its own: the menu's D-Bus export belongs to the indicator.
    menu_ = gtk_menu_new();
    for (const auto& item : tray_config_.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        g_object_set_data_full(G_OBJECT(entry), "tarvik-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    }
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void GtkDesktop::on_tray_host_appeared(GDBusConnection* /*connection*/, const char* /*name*/,
                                       const char* /*owner*/, gpointer self) {
    auto* desktop = static_cast<GtkDesktop*>(self);
    if (desktop->tray_check_ != 0) {
        g_source_remove(desktop->tray_check_);
    }
    desktop->tray_check_ = g_timeout_add(kTrayConnectGraceMs, on_tray_check, self);
}

gboolean GtkDesktop::on_tray_check(gpointer self) {
    auto* desktop = static_cast<GtkDesktop*>(self);
    desktop->tray_check_ = 0;
    if (desktop->indicator_ == nullptr) {
        return G_SOURCE_REMOVE;
    }
    gboolean connected = FALSE;
    g_object_get(desktop->indicator_, "connected", &connected, nullptr);
    if (connected != FALSE || desktop->tray_rebuilds_ == kMostTrayRebuilds) {
        return G_SOURCE_REMOVE;
    }
    ++desktop->tray_rebuilds_;
    std::fprintf(stderr, "[tarvik] the tray icon did not reach the tray host; creating it again\n");
    // Disposed outright: the library's own callbacks still hold the failed indicator, and its item
    // and menu stay exported on the bus under the path the new one needs until it is disposed.
    GtkWidget* old_menu = desktop->menu_;
    g_object_run_dispose(G_OBJECT(desktop->indicator_));
    g_object_unref(desktop->indicator_);
    gtk_widget_destroy(old_menu);
    desktop->make_indicator();
    if (desktop->indicator_ != nullptr) {
        desktop->tray_check_ = g_timeout_add(kTrayConnectGraceMs, on_tray_check, self);
    }
    return G_SOURCE_REMOVE;
}

void GtkDesktop::on_menu_item(GtkMenuItem* item, gpointer self) {
    auto* desktop = static_cast<GtkDesktop*>(self);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tarvik-id"));
    if (id != nullptr && desktop->tray_callbacks_.on_item) {
        desktop->tray_callbacks_.on_item(id);
    }
}

std::expected<void, std::string> GtkDesktop::register_shortcut(std::string_view accelerator,
                                                               std::function<void()> on_press) {
    auto keystring = to_gtk_accelerator(accelerator);
    if (!keystring) {
        return std::unexpected(keystring.error());
    }
    keybinder_init();
    on_shortcut_ = std::move(on_press);
    if (keybinder_bind(keystring->c_str(), on_shortcut, this) == FALSE) {
        return std::unexpected("the global shortcut " + std::string(accelerator) +
                               " is already taken by another program");
    }
    shortcut_ = *keystring;
    return {};
}

void GtkDesktop::on_shortcut(const char* /*keystring*/, void* self) {
    // keybinder reports key presses only; releases never reach us.
    auto* desktop = static_cast<GtkDesktop*>(self);
    if (desktop->on_shortcut_) {
        desktop->on_shortcut_();
    }
}

gboolean GtkDesktop::on_draw_background(GtkWidget* /*widget*/, cairo_t* cr, gpointer /*self*/) {
    gdk_cairo_set_source_rgba(cr, &kPageBackground);
    cairo_paint(cr);
    return FALSE;  // the view draws on top
}

void GtkDesktop::reveal_when_painted() {
    if (revealed_ || reveal_timer_ != 0) {
        return;
    }
    gtk_widget_set_opacity(window_, 0.0);
    reveal_timer_ = g_timeout_add(
        kFirstFrameLimitMs,
        [](gpointer self) -> gboolean {
            auto* desktop = static_cast<GtkDesktop*>(self);
            desktop->reveal_timer_ = 0;
            desktop->reveal(false);
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkDesktop::reveal(bool painted) {
    if (painted && config_.trace_startup && !std::exchange(painted_reported_, true)) {
        std::printf("[tarvik] first frame painted at %lld\n",
                    static_cast<long long>(g_get_real_time() / 1000));
        std::fflush(stdout);
    }
    if (reveal_timer_ != 0 && painted) {
        g_source_remove(reveal_timer_);
        reveal_timer_ = 0;
    }
    // A timed-out reveal of a window that is still hidden (started minimised) waits for the next show.
    if (!painted && !gtk_widget_get_visible(window_)) {
        return;
    }
    revealed_ = true;
    gtk_widget_set_opacity(window_, 1.0);
}

std::expected<void, std::string> GtkPanelWindow::show() {
    auto* window = owner_.gtk_window();
    if (owner_.hidden_at) {
        gtk_window_move(window, owner_.hidden_at->first, owner_.hidden_at->second);
        owner_.hidden_at.reset();
    }
    owner_.reveal_when_painted();
    gtk_widget_show(GTK_WIDGET(window));
    return {};
}

std::expected<void, std::string> GtkPanelWindow::hide() {
    auto* window = owner_.gtk_window();
    if (gtk_widget_get_visible(GTK_WIDGET(window))) {
        int x = 0;
        int y = 0;
        gtk_window_get_position(window, &x, &y);
        owner_.hidden_at = std::pair{x, y};
    }
    gtk_widget_hide(GTK_WIDGET(window));
    return {};
}

std::expected<void, std::string> GtkPanelWindow::focus() {
    gtk_window_present(owner_.gtk_window());
    return {};
}

std::expected<void, std::string> GtkPanelWindow::set_always_on_top(bool on_top) {
    gtk_window_set_keep_above(owner_.gtk_window(), on_top ? TRUE : FALSE);
    return {};
}

std::expected<void, std::string> GtkPanelWindow::set_size(std::int32_t width, std::int32_t height) {
    const int factor = owner_.scale();
    auto* window = owner_.gtk_window();
    // The size limits are logical; the full monitor height is allowed whatever the monitor.
    GdkGeometry hints{};
    hints.min_width = 320;
    hints.min_height = 400;
    hints.max_width = std::max(380, width / factor);
    hints.max_height = std::max(9999, height / factor);
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(window, std::max(1, width / factor), std::max(1, height / factor));
    return {};
}

std::expected<void, std::string> GtkPanelWindow::set_position(std::int32_t x, std::int32_t y) {
    const int factor = owner_.scale();
    gtk_window_move(owner_.gtk_window(), x / factor, y / factor);
    return {};
}

std::expected<MonitorInfo, std::string> GtkPanelWindow::primary_monitor() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(owner_.gtk_window()));
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return std::unexpected("no primary monitor");
    }
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int factor = gdk_monitor_get_scale_factor(monitor);
    return MonitorInfo{geometry.width * factor, geometry.height * factor, static_cast<double>(factor)};
}

void GtkPanelWindow::choose_file(std::string_view title, std::function<void(FileChoice)> done) {
    choose_file_over(owner_.gtk_window(), title, std::move(done));
}

}  // namespace

std::expected<std::unique_ptr<Desktop>, std::string> create_desktop(const DesktopConfig& config,
                                                                    AssetLookup assets) {
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return std::unexpected("cannot open the display (is DISPLAY set?)");
    }
    auto desktop = std::make_unique<GtkDesktop>(config, std::move(assets));
    if (auto built = desktop->build(); !built) {
        return std::unexpected(built.error());
    }
    return desktop;
}

}  // namespace tarvik::platform
