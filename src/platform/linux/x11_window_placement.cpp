// The panel's place on an X11 desktop: moved and kept above through the window manager.

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/linux/window_placement.hpp"

namespace tarvik::platform {
namespace {

// Carries the window's position over a hide and the next show. attach has to come first, because
// the other window calls hand window_ straight to GTK; the pointer is stored without taking a
// reference.
class X11WindowPlacement final : public WindowPlacement {
  public:
    void attach(GtkWindow* window) override { window_ = window; }
    void move(int x, int y) override { gtk_window_move(window_, x, y); }
    void resize(int width, int height) override { resize_within_limits(window_, width, height); }
    void set_keep_above(bool on_top) override { gtk_window_set_keep_above(window_, on_top ? TRUE : FALSE); }
    void before_hide() override {
        // A window that is already hidden keeps the position saved earlier, so a repeated hide
        // does not overwrite it.
        if (gtk_widget_get_visible(GTK_WIDGET(window_))) {
            int x = 0;
            int y = 0;
            gtk_window_get_position(window_, &x, &y);
            hidden_at_ = std::pair{x, y};
        }
    }
    void before_show() override {
        if (hidden_at_) {
            gtk_window_move(window_, hidden_at_->first, hidden_at_->second);
            // Each saved position is used once, so a show without a new hide moves nothing.
            hidden_at_.reset();
        }
    }
    bool reports_position() const override { return true; }

  private:
    GtkWindow* window_ = nullptr;
    std::optional<std::pair<int, int>> hidden_at_;
};

}  // namespace

void resize_within_limits(GtkWindow* window, int width, int height) {
    // The size limits are logical; the full monitor height is allowed whatever the monitor.
    GdkGeometry hints{};
    hints.min_width = 320;
    hints.min_height = 400;
    // The maximum follows a larger request: 500 raises it to 500, while 300 leaves it at 380.
    hints.max_width = std::max(380, width);
    hints.max_height = std::max(9999, height);
    // The limits go in before the resize, which would otherwise be held to those of the previous
    // call.
    gtk_window_set_geometry_hints(window, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(window, width, height);
}

std::unique_ptr<WindowPlacement> x11_window_placement() {
    return std::make_unique<X11WindowPlacement>();
}

}  // namespace tarvik::platform
