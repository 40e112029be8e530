// The web-view shell on Linux: the page (GtkWebView) in the panel window (GtkPanelWindow), the tray
// (tray.hpp) and the global shortcut (global_shortcut.hpp), with the event loop. The display server's
// own ways to place the window and to take the shortcut are chosen once, here, from the GDK display.

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/bridge_protocol.hpp"
#include "platform/desktop.hpp"
#include "platform/linux/desktop_notification.hpp"
#include "platform/linux/global_shortcut.hpp"
#include "platform/linux/gtk_panel_window.hpp"
#include "platform/linux/gtk_web_view.hpp"
#include "platform/linux/tray.hpp"
#include "platform/linux/web_process_watch.hpp"
#include "platform/linux/window_placement.hpp"

namespace tarvik::platform {
namespace {

// WebKit commits localStorage writes this long after the transaction they join began (500 ms),
// with a margin.
constexpr guint kStorageCommitMs = 650;
// How long a quit waits at most for WebKit's storage to settle.
constexpr guint kQuitStorageLimitMs = 3000;

// Where no tray host shows the icon (GNOME without its AppIndicator extension), a hidden panel has no
// icon to come back from: the first hide says how it comes back.
constexpr std::string_view kNoTrayNotice =
    "Значок в трее недоступен: верните панель сочетанием клавиш или командой tarvik_desktop --toggle; "
    "выйти — tarvik_desktop --quit";

bool is_wayland_display(GdkDisplay* display) {
    return GDK_IS_WAYLAND_DISPLAY(display) != FALSE;
}

class GtkDesktop;

// The desktop that is quitting, while it exists: the quit's callbacks find it here, so one that
// comes after the desktop has gone does nothing.
GtkDesktop* quitting_desktop = nullptr;

class GtkDesktop final : public Desktop {
  public:
    explicit GtkDesktop(DesktopConfig config, AssetLookup assets);
    ~GtkDesktop() override;
    GtkDesktop(const GtkDesktop&) = delete;
    GtkDesktop& operator=(const GtkDesktop&) = delete;

    PanelWindow& window() override { return *panel_; }
    void set_bridge_handler(BridgeHandler handler) override { web_->set_bridge_handler(std::move(handler)); }
    void set_move_handler(std::function<void(WindowMoved)> handler) override {
        panel_->set_move_handler(std::move(handler));
    }
    void set_close_handler(std::function<void()> handler) override {
        panel_->set_close_handler(std::move(handler));
    }
    std::expected<void, std::string> create_tray(const TrayConfig& config, TrayCallbacks callbacks) override;
    std::expected<void, std::string> register_shortcut(std::string_view accelerator,
                                                       std::function<void()> on_press) override;
    void emit(std::string_view name, const core::Json& payload) override;
    void post(std::function<void()> task) override;
    std::expected<int, std::string> run(std::function<std::expected<void, std::string>()> set_up) override;
    void quit(int exit_code) override;
    ShortcutState shortcut_state() const override {
        return shortcut_ ? shortcut_->state() : ShortcutState::Unavailable;
    }

  private:
    static void end_main_loop();
    // Calls `then` once the network process has answered a request about the quitting page's storage.
    static void after_storage_settles(void (*then)());

    DesktopConfig config_;
    // GDK talks to a Wayland compositor (else to an X server): decided once, by the display GDK opened.
    bool wayland_ = is_wayland_display(gdk_display_get_default());
    // Declared before the window, which holds the page's widget, so the window goes first.
    std::unique_ptr<GtkWebView> web_;
    std::unique_ptr<GtkPanelWindow> panel_;
    std::unique_ptr<Tray> tray_;
    std::unique_ptr<GlobalShortcut> shortcut_;
    int exit_code_ = 0;
    bool quitting_ = false;
    bool told_no_tray_ = false;
};

GtkDesktop::GtkDesktop(DesktopConfig config, AssetLookup assets) : config_(std::move(config)) {
    web_ = std::make_unique<GtkWebView>(config_, std::move(assets),
                                        GtkWebView::WindowRequests{
                                            .start_drag = [this] { panel_->start_drag(); },
                                            .first_frame = [this] { panel_->page_painted(); },
                                            .closed = [this] { quit(0); },
                                        });
    panel_ = std::make_unique<GtkPanelWindow>(
        config_, web_->widget(), wayland_ ? wayland_window_placement() : x11_window_placement(),
        [this](const GdkRGBA& colour) { web_->set_background(colour); });
    // A page that keeps crashing is replaced by a native text in the window, which holds only the page.
    watch_web_process(web_->view(), panel_->gtk_window());
    panel_->set_hidden_handler([this] {
        if (tray_ && !tray_->host_present() && !quitting_ && !std::exchange(told_no_tray_, true)) {
            send_desktop_notification("Tarvik", kNoTrayNotice);
        }
    });
}

GtkDesktop::~GtkDesktop() {
    if (quitting_desktop == this) {
        quitting_desktop = nullptr;
    }
}

std::expected<int, std::string> GtkDesktop::run(std::function<std::expected<void, std::string>()> set_up) {
    web_->load();
    panel_->show_at_start();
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
    if (!web_->loaded() || gtk_main_level() == 0) {
        end_main_loop();
        return;
    }
    // The page keeps its chats in IndexedDB and its preferences in localStorage, both in WebKit's
    // network process, which dies with this process. So the window goes at once; the page gets the
    // pagehide it would get on closing, saves, and answers once its chat writes are committed;
    // localStorage commits its writes only half a second after the transaction began, so a request to
    // that storage comes back after those writes, and the loop ends once the commit that follows them
    // is due and past.
    panel_->vanish();
    quitting_desktop = this;
    g_timeout_add(
        kQuitStorageLimitMs,
        [](gpointer) -> gboolean {
            end_main_loop();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    webkit_web_view_call_async_javascript_function(
        web_->view(),
        "window.dispatchEvent(new Event('pagehide'));"
        "if (window.__tarvikChatsSettled) await window.__tarvikChatsSettled();",
        -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            // Whatever the page answered (even a failure), the quit goes on.
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                                        result, nullptr)) {
                g_object_unref(value);
            }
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
    auto* data = webkit_web_context_get_website_data_manager(quitting_desktop->web_->context());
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
    post([this, script = emit_script(name, payload)]() mutable { web_->send(std::move(script)); });
}

std::expected<void, std::string> GtkDesktop::create_tray(const TrayConfig& config, TrayCallbacks callbacks) {
    auto tray = create_appindicator_tray(config, std::move(callbacks), config_.web_cache_dir);
    if (!tray) {
        return std::unexpected(tray.error());
    }
    tray_ = std::move(*tray);
    return {};
}

std::expected<void, std::string> GtkDesktop::register_shortcut(std::string_view accelerator,
                                                               std::function<void()> on_press) {
    auto shortcut = wayland_ ? bind_portal_shortcut(accelerator, std::move(on_press))
                             : grab_x11_shortcut(accelerator, std::move(on_press));
    if (!shortcut) {
        return std::unexpected(shortcut.error());
    }
    shortcut_ = std::move(*shortcut);
    return {};
}

}  // namespace

std::expected<std::unique_ptr<Desktop>, std::string> create_desktop(const DesktopConfig& config,
                                                                    AssetLookup assets) {
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
        return std::unexpected("cannot open the display (is DISPLAY set?)");
    }
    return std::make_unique<GtkDesktop>(config, std::move(assets));
}

}  // namespace tarvik::platform
