#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/bridge_protocol.hpp"
#include "platform/desktop.hpp"

namespace tarvik::platform {

// The page in WebKitGTK: its context with the persistent data manager, the app: scheme serving the
// embedded assets, the bridge that answers our own document only, navigation and permission policy,
// and the scripts the shell sends to the page. The same on every display server.
class GtkWebView {
  public:
    // What the page asks of the window it lives in.
    struct WindowRequests {
        std::function<void()> start_drag;
        std::function<void()> first_frame;  // the page has painted
        std::function<void()> closed;       // only under automation: the driver ended its session
    };

    GtkWebView(const DesktopConfig& config, AssetLookup assets, WindowRequests requests);
    ~GtkWebView();
    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(view_); }
    WebKitWebView* view() const { return view_; }
    WebKitWebContext* context() const { return context_; }
    void set_background(const GdkRGBA& colour);
    void set_bridge_handler(BridgeHandler handler) { bridge_ = std::move(handler); }
    void load();
    bool loaded() const { return page_scripts_.loaded(); }
    // Runs a script in the page once it has loaded (in order, queued until then).
    void send(std::string script) { page_scripts_.send(std::move(script)); }

  private:
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                      gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);
    static void on_view_close(WebKitWebView* view, gpointer self);
    static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                          gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void run_page_script(const std::string& script);

    DesktopConfig config_;
    AssetLookup assets_;
    WindowRequests requests_;
    WebKitWebView* view_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    BridgeHandler bridge_;
    PageScriptQueue page_scripts_{[this](const std::string& script) { run_page_script(script); }};
    bool answered_once_ = false;
};

}  // namespace tarvik::platform
