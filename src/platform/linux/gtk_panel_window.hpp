#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/desktop.hpp"
#include "platform/linux/window_placement.hpp"
#include "platform/window.hpp"

namespace tarvik::platform {

// The panel's GTK window around the page: frameless, sized by the shell, placed by the display server's
// WindowPlacement, and see-through until the page has painted its first frame.
class GtkPanelWindow final : public PanelWindow {
  public:
    // `content` is the page's widget; the window takes it. Without a compositor the window paints the
    // page's background itself and `paint_behind` is given that colour for the page.
    GtkPanelWindow(const DesktopConfig& config, GtkWidget* content,
                   std::unique_ptr<WindowPlacement> placement,
                   const std::function<void(const GdkRGBA&)>& paint_behind);
    ~GtkPanelWindow() override;
    GtkPanelWindow(const GtkPanelWindow&) = delete;
    GtkPanelWindow& operator=(const GtkPanelWindow&) = delete;

    std::expected<void, std::string> show() override;
    std::expected<void, std::string> hide() override;
    std::expected<void, std::string> focus() override;
    std::expected<void, std::string> set_always_on_top(bool on_top) override;
    std::expected<void, std::string> set_size(std::int32_t width, std::int32_t height) override;
    std::expected<void, std::string> set_position(std::int32_t x, std::int32_t y) override;
    std::expected<MonitorInfo, std::string> primary_monitor() override;
    void choose_file(std::string_view title, std::function<void(FileChoice)> done) override;
    void read_clipboard_image(std::function<void(ClipboardImage)> done) override;

    void set_move_handler(std::function<void(WindowMoved)> handler) { on_move_ = std::move(handler); }
    void set_close_handler(std::function<void()> handler) { on_close_ = std::move(handler); }
    // Told after every hide().
    void set_hidden_handler(std::function<void()> handler) { on_hidden_ = std::move(handler); }

    // The first show, as the program starts.
    void show_at_start();
    // Hides the window without telling anyone (the program is quitting).
    void vanish() { gtk_widget_hide(window_); }
    // The page's header asked to be dragged, from the press it is handling.
    void start_drag();
    // The page reported its first frame.
    void page_painted() { reveal(true); }
    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

  private:
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_draw_background(GtkWidget* widget, cairo_t* cr, gpointer self);
    int scale() const { return gtk_widget_get_scale_factor(window_); }
    // WebKit takes seconds to draw its first frame on a cold start, and until then a mapped window is a
    // black (or grey) rectangle. The window is mapped at once, so that WebKit renders, but is fully
    // transparent until the page reports its first frame or the time limit passes. Without a compositor
    // opacity does nothing and the window shows as before.
    void reveal_when_painted();
    void reveal(bool painted);

    bool trace_startup_ = false;
    std::unique_ptr<WindowPlacement> placement_;
    GtkWidget* window_ = nullptr;
    std::function<void(WindowMoved)> on_move_;
    std::function<void()> on_close_;
    std::function<void()> on_hidden_;
    std::optional<std::pair<int, int>> last_position_;
    guint last_button_ = 0;
    double last_root_x_ = 0;
    double last_root_y_ = 0;
    guint32 last_press_time_ = 0;
    bool revealed_ = false;
    bool painted_reported_ = false;  // the start-up trace names the page's frame even after a timed reveal
    guint reveal_timer_ = 0;
};

}  // namespace tarvik::platform
