// The page in WebKitGTK: served from memory under app:, called through the script message handler,
// kept from navigating anywhere else.

#include "platform/linux/gtk_web_view.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/linux/web_data_manager.hpp"
#include "platform/opener.hpp"
#include "platform/permission_policy.hpp"
#include "platform/web_page.hpp"

namespace tarvik::platform {
namespace {

// How the shell's own scripts in the page call it.
constexpr std::string_view kPost = "window.webkit.messageHandlers.tarvik.postMessage";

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

}  // namespace

GtkWebView::GtkWebView(const DesktopConfig& config, AssetLookup assets, WindowRequests requests)
    : config_(config), assets_(std::move(assets)), requests_(std::move(requests)) {
    // The web process paints the page with Skia on the CPU rather than through OpenGL, unless the user
    // chose otherwise. For a panel this small the GL path buys nothing and costs a GL context in the web
    // process and, on a machine without a GPU driver or with a cold shader cache, seconds of shader
    // compilation before the first frame (bench/startup.sh: 0.70x the time to the first painted frame
    // warm, 0.62x with a fresh home folder, 0.89x the memory; the page stays see-through where it
    // paints nothing). The web process inherits the variable when WebKit starts it.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    auto* data_manager = new_web_data_manager(config_.web_data_dir, config_.web_cache_dir);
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
    // Until the page reports its first frame the window stays see-through.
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
    // Hardware acceleration stays on, although WebKit's non-accelerated mode (the policy NEVER, or
    // WEBKIT_DISABLE_DMABUF_RENDERER=1) keeps about 30 MB less in the web process and paints the first
    // frame sooner (bench/memory_map.sh, bench/startup.sh). In WebKitGTK 2.50 that mode keeps the page in
    // one backing store in the UI process and blends every update over the last frame instead of
    // replacing it, so a page area that turns see-through keeps its old pixels and translucent content
    // thickens with each repaint, on X11 and Wayland alike, until the view is resized. Clearing the
    // window or the view before WebKit draws does not reach that store.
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
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    if (config_.automation) {
        g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    }
}

GtkWebView::~GtkWebView() {
    if (content_ != nullptr) {
        g_object_unref(content_);
    }
    if (context_ != nullptr) {
        g_object_unref(context_);
    }
}

void GtkWebView::set_background(const GdkRGBA& colour) {
    webkit_web_view_set_background_color(view_, &colour);
}

void GtkWebView::load() {
    webkit_web_view_load_uri(view_, config_.start_url.c_str());
}

void GtkWebView::run_page_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void GtkWebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* web = static_cast<GtkWebView*>(self);
    if (event == WEBKIT_LOAD_FINISHED) {
        web->page_scripts_.page_loaded();
    }
}

void GtkWebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* web = static_cast<GtkWebView*>(self);
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<Asset> asset;
    if (auto path = page_asset_path(uri)) {
        asset = web->assets_(*path);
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
    for (const auto& [name, value] : asset_headers(*asset, web->config_.content_security_policy())) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

gboolean GtkWebView::on_script_message(WebKitUserContentManager* /*manager*/, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer self) {
    auto* web = static_cast<GtkWebView*>(self);
    // Only our own document may call the backend. Frames are forbidden by the page's policy and
    // navigation away is refused, so the main frame's address is the caller's.
    const char* page_uri = webkit_web_view_get_uri(web->view_);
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
            web->requests_.start_drag();
        } else {
            web->requests_.first_frame();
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
    const bool trace = web->config_.trace_startup && !std::exchange(web->answered_once_, true);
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
    if (!web->bridge_) {
        answer(std::unexpected(std::string(kBackendNotReady)));
        return TRUE;
    }
    web->bridge_(call->command, call->args, std::move(answer));
    return TRUE;
}

gboolean GtkWebView::on_decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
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

// The microphone alone, for our own page alone; the camera, the screen, the location, notifications,
// device lists and anything asked by another page are refused.
gboolean GtkWebView::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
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

void GtkWebView::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                       gpointer self) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tarvik_desktop");
    webkit_application_info_set_version(info, 0, 6, 9);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* GtkWebView::on_automation_create_view(WebKitAutomationSession* /*session*/, gpointer self) {
    return static_cast<GtkWebView*>(self)->view_;
}

void GtkWebView::on_view_close(WebKitWebView* /*view*/, gpointer self) {
    // Only reachable under automation: the driver closes the view when its session ends.
    static_cast<GtkWebView*>(self)->requests_.closed();
}

}  // namespace tarvik::platform
