// The tray icon through AppIndicator: a StatusNotifierItem on the session bus, with its menu exported
// there too.

#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>
#include <fstream>

#include "platform/linux/tray.hpp"

namespace tarvik::platform {
namespace {

// A connected tray icon has its proxy to the tray host within milliseconds of the host's name; one
// that has none this long after is rebuilt, at most this many times (a host that takes no icon at all
// is not helped by more).
constexpr guint kTrayConnectGraceMs = 1500;
constexpr int kMostTrayRebuilds = 3;

class AppIndicatorTray final : public Tray {
  public:
    AppIndicatorTray(TrayConfig config, TrayCallbacks callbacks, std::string icon_path)
        : config_(std::move(config)), callbacks_(std::move(callbacks)), icon_path_(std::move(icon_path)) {}
    ~AppIndicatorTray() override;
    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    bool start();
    bool host_present() const override { return host_present_; }

  private:
    static void on_menu_item(GtkMenuItem* item, gpointer self);
    void make_indicator();
    static void on_tray_host_appeared(GDBusConnection* connection, const char* name, const char* owner,
                                      gpointer self);
    static void on_tray_host_vanished(GDBusConnection* connection, const char* name, gpointer self);
    static gboolean on_tray_check(gpointer self);

    TrayConfig config_;
    TrayCallbacks callbacks_;
    std::string icon_path_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    guint tray_host_watch_ = 0;
    guint tray_check_ = 0;
    int tray_rebuilds_ = 0;
    bool host_present_ = false;
};

AppIndicatorTray::~AppIndicatorTray() {
    if (tray_host_watch_ != 0) {
        g_bus_unwatch_name(tray_host_watch_);
    }
    if (tray_check_ != 0) {
        g_source_remove(tray_check_);
    }
    if (indicator_ != nullptr) {
        g_object_unref(indicator_);
    }
}

bool AppIndicatorTray::start() {
    make_indicator();
    if (indicator_ == nullptr) {
        return false;
    }
    // AppIndicator asks for the session bus and watches for the tray host at the same time. When the
    // host's name is reported first, the indicator makes its proxy on a connection it does not have
    // yet, fails, and never registers while the host stays. So whenever the host is there, the panel
    // looks a moment later and builds the indicator again if it is still not connected.
    tray_host_watch_ =
        g_bus_watch_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
                         on_tray_host_appeared, on_tray_host_vanished, this, nullptr);
    return true;
}

void AppIndicatorTray::make_indicator() {
    indicator_ =
        app_indicator_new(config_.id.c_str(), icon_path_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator_ == nullptr) {
        return;
    }
    app_indicator_set_title(indicator_, config_.tooltip.c_str());
    app_indicator_set_icon_full(indicator_, icon_path_.c_str(), config_.tooltip.c_str());
    // Each indicator gets a menu of its own: the menu's D-Bus export belongs to the indicator.
    menu_ = gtk_menu_new();
    for (const auto& item : config_.items) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
        g_object_set_data_full(G_OBJECT(entry), "tarvik-id", g_strdup(item.id.c_str()), g_free);
        g_signal_connect(entry, "activate", G_CALLBACK(on_menu_item), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    }
    gtk_widget_show_all(menu_);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void AppIndicatorTray::on_tray_host_appeared(GDBusConnection* /*connection*/, const char* /*name*/,
                                             const char* /*owner*/, gpointer self) {
    auto* tray = static_cast<AppIndicatorTray*>(self);
    tray->host_present_ = true;
    if (tray->tray_check_ != 0) {
        g_source_remove(tray->tray_check_);
    }
    tray->tray_check_ = g_timeout_add(kTrayConnectGraceMs, on_tray_check, self);
}

void AppIndicatorTray::on_tray_host_vanished(GDBusConnection* /*connection*/, const char* /*name*/,
                                             gpointer self) {
    static_cast<AppIndicatorTray*>(self)->host_present_ = false;
}

gboolean AppIndicatorTray::on_tray_check(gpointer self) {
    auto* tray = static_cast<AppIndicatorTray*>(self);
    tray->tray_check_ = 0;
    if (tray->indicator_ == nullptr) {
        return G_SOURCE_REMOVE;
    }
    gboolean connected = FALSE;
    g_object_get(tray->indicator_, "connected", &connected, nullptr);
    if (connected != FALSE || tray->tray_rebuilds_ == kMostTrayRebuilds) {
        return G_SOURCE_REMOVE;
    }
    ++tray->tray_rebuilds_;
    std::fprintf(stderr, "[tarvik] the tray icon did not reach the tray host; creating it again\n");
    // Disposed outright: the library's own callbacks still hold the failed indicator, and its item
    // and menu stay exported on the bus under the path the new one needs until it is disposed.
    GtkWidget* old_menu = tray->menu_;
    g_object_run_dispose(G_OBJECT(tray->indicator_));
    g_object_unref(tray->indicator_);
    gtk_widget_destroy(old_menu);
    tray->make_indicator();
    if (tray->indicator_ != nullptr) {
        tray->tray_check_ = g_timeout_add(kTrayConnectGraceMs, on_tray_check, self);
    }
    return G_SOURCE_REMOVE;
}

void AppIndicatorTray::on_menu_item(GtkMenuItem* item, gpointer self) {
    auto* tray = static_cast<AppIndicatorTray*>(self);
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tarvik-id"));
    if (id != nullptr && tray->callbacks_.on_item) {
        tray->callbacks_.on_item(id);
    }
}

}  // namespace

std::expected<std::unique_ptr<Tray>, std::string> create_appindicator_tray(const TrayConfig& config,
                                                                           TrayCallbacks callbacks,
                                                                           const std::string& cache_dir) {
    std::string icon_path = cache_dir + "/" + config.id + ".png";
    g_mkdir_with_parents(cache_dir.c_str(), 0700);
    {
        std::ofstream out(icon_path, std::ios::binary | std::ios::trunc);
        out << config.icon_png;
        if (!out) {
            return std::unexpected("tray icon: cannot write " + icon_path);
        }
    }
    auto tray = std::make_unique<AppIndicatorTray>(config, std::move(callbacks), std::move(icon_path));
    if (!tray->start()) {
        return std::unexpected("tray icon: cannot create the indicator");
    }
    return tray;
}

}  // namespace tarvik::platform
