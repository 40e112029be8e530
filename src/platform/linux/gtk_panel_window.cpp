// The panel window: a frameless GTK window holding the page.

#include "platform/linux/gtk_panel_window.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/linux/gtk_clipboard.hpp"
#include "platform/linux/gtk_file_dialog.hpp"

namespace tarvik::platform {
namespace {

// The page's own background in its narrow layout (app.css --bg-narrow), painted by the window itself
// where the screen has no compositor: there a see-through window is a black one.
constexpr GdkRGBA kPageBackground{0x1a / 255.0, 0x1b / 255.0, 0x26 / 255.0, 1.0};
// A page that never reports a frame (a broken asset, a stalled web process) still shows after this.
constexpr guint kFirstFrameLimitMs = 10000;

}  // namespace

GtkPanelWindow::GtkPanelWindow(const DesktopConfig& config, GtkWidget* content,
                               std::unique_ptr<WindowPlacement> placement,
                               const std::function<void(const GdkRGBA&)>& paint_behind)
    : trace_startup_(config.trace_startup), placement_(std::move(placement)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    hints.max_width = config.max_width;
    hints.max_height = config.max_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_set_decorated(window, FALSE);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    placement_->attach(window);
    placement_->set_keep_above(true);
    // Transparency: an RGBA visual and a window that lets the page paint its own background. Without a
    // compositor nothing can be see-through, so the window and the view start in the page's colour
    // instead of black.
    GdkScreen* screen = gtk_widget_get_screen(window_);
    GdkVisual* visual = gdk_screen_get_rgba_visual(screen);
    if (visual != nullptr && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(window_, visual);
    } else {
        paint_behind(kPageBackground);
        g_signal_connect(window_, "draw", G_CALLBACK(on_draw_background), nullptr);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), content);
    g_signal_connect(content, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
}

GtkPanelWindow::~GtkPanelWindow() {
    if (reveal_timer_ != 0) {
        g_source_remove(reveal_timer_);
    }
    gtk_widget_destroy(window_);
}

void GtkPanelWindow::show_at_start() {
    reveal_when_painted();
    gtk_widget_show_all(window_);
}

gboolean GtkPanelWindow::on_button_press(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) {
    // The page asks for a drag from its mousedown handler; the press it refers to is this one.
    auto* panel = static_cast<GtkPanelWindow*>(self);
    panel->last_button_ = event->button;
    panel->last_root_x_ = event->x_root;
    panel->last_root_y_ = event->y_root;
    panel->last_press_time_ = event->time;
    return FALSE;
}

void GtkPanelWindow::start_drag() {
    if (last_button_ == 0) {
        return;
    }
    gtk_window_begin_move_drag(gtk_window(), static_cast<gint>(last_button_), static_cast<gint>(last_root_x_),
                               static_cast<gint>(last_root_y_), last_press_time_);
}

gboolean GtkPanelWindow::on_configure(GtkWidget* /*widget*/, GdkEventConfigure* event, gpointer self) {
    auto* panel = static_cast<GtkPanelWindow*>(self);
    if (!panel->placement_->reports_position()) {
        return FALSE;
    }
    const int factor = panel->scale();
    const std::pair<int, int> position{event->x * factor, event->y * factor};
    // Configure events also report size changes; only a new position is a move.
    if (panel->last_position_ != position) {
        panel->last_position_ = position;
        if (panel->on_move_) {
            panel->on_move_(WindowMoved{position.first, position.second});
        }
    }
    return FALSE;
}

gboolean GtkPanelWindow::on_delete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
    auto* panel = static_cast<GtkPanelWindow*>(self);
    if (panel->on_close_) {
        panel->on_close_();
    }
    return TRUE;  // the window is never destroyed
}

gboolean GtkPanelWindow::on_draw_background(GtkWidget* /*widget*/, cairo_t* cr, gpointer /*self*/) {
    gdk_cairo_set_source_rgba(cr, &kPageBackground);
    cairo_paint(cr);
    return FALSE;  // the view draws on top
}

void GtkPanelWindow::reveal_when_painted() {
    if (revealed_ || reveal_timer_ != 0) {
        return;
    }
    gtk_widget_set_opacity(window_, 0.0);
    reveal_timer_ = g_timeout_add(
        kFirstFrameLimitMs,
        [](gpointer self) -> gboolean {
            auto* panel = static_cast<GtkPanelWindow*>(self);
            panel->reveal_timer_ = 0;
            panel->reveal(false);
            return G_SOURCE_REMOVE;
        },
        this);
}

void GtkPanelWindow::reveal(bool painted) {
    if (painted && trace_startup_ && !std::exchange(painted_reported_, true)) {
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
    placement_->before_show();
    reveal_when_painted();
    gtk_widget_show(window_);
    return {};
}

std::expected<void, std::string> GtkPanelWindow::hide() {
    placement_->before_hide();
    gtk_widget_hide(window_);
    if (on_hidden_) {
        on_hidden_();
    }
    return {};
}

std::expected<void, std::string> GtkPanelWindow::focus() {
    gtk_window_present(gtk_window());
    return {};
}

std::expected<void, std::string> GtkPanelWindow::set_always_on_top(bool on_top) {
    placement_->set_keep_above(on_top);
    return {};
}

std::expected<void, std::string> GtkPanelWindow::set_size(std::int32_t width, std::int32_t height) {
    const int factor = scale();
    placement_->resize(std::max(1, width / factor), std::max(1, height / factor));
    return {};
}

std::expected<void, std::string> GtkPanelWindow::set_position(std::int32_t x, std::int32_t y) {
    const int factor = scale();
    placement_->move(x / factor, y / factor);
    if (!placement_->reports_position() && last_position_ != std::pair{x, y}) {
        last_position_ = std::pair{x, y};
        if (on_move_) {
            on_move_(WindowMoved{x, y});
        }
    }
    return {};
}

std::expected<MonitorInfo, std::string> GtkPanelWindow::primary_monitor() {
    GdkDisplay* display = gtk_widget_get_display(window_);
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
    choose_file_over(gtk_window(), title, std::move(done));
}

void GtkPanelWindow::read_clipboard_image(std::function<void(ClipboardImage)> done) {
    read_clipboard_image_gtk(std::move(done));
}

}  // namespace tarvik::platform
