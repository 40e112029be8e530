// The panel's place on a Wayland desktop. A compositor with the layer-shell protocol (wlroots ones such
// as sway and Hyprland, KDE Plasma) takes the panel as a layer surface anchored to the right edge of an
// output, over the windows; one without it (GNOME's mutter) places an ordinary window where it likes,
// and a Wayland client can neither move its windows nor keep them above.

#include <gtk-layer-shell.h>

#include "platform/linux/window_placement.hpp"

namespace tarvik::platform {
namespace {

class LayerSurfacePlacement final : public WindowPlacement {
  public:
    void attach(GtkWindow* window) override {
        window_ = window;
        gtk_layer_init_for_window(window);
        gtk_layer_set_namespace(window, "tarvik");
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
            monitor = gdk_display_get_monitor(display, 0);
        }
        gtk_layer_set_monitor(window, monitor);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
        gtk_layer_set_anchor(window, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
        // Over the windows, reserving no room: as on X11, where the panel covers what lies under it.
        gtk_layer_set_exclusive_zone(window, 0);
        // Typing reaches the page once the panel is shown and clicked, and other windows keep theirs.
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
    }
    // Only the top edge follows the stored position: the surface is anchored to the right edge.
    void move(int /*x*/, int y) override { gtk_layer_set_margin(window_, GTK_LAYER_SHELL_EDGE_TOP, y); }
    // A layer surface takes its size from the window's size request: resizing a mapped one as a
    // toplevel is resized leaves GTK waiting for a frame that never comes, and the panel never paints.
    void resize(int width, int height) override {
        gtk_widget_set_size_request(GTK_WIDGET(window_), width, height);
    }
    void set_keep_above(bool on_top) override {
        gtk_layer_set_layer(window_, on_top ? GTK_LAYER_SHELL_LAYER_TOP : GTK_LAYER_SHELL_LAYER_BOTTOM);
    }
    void before_hide() override {}
    void before_show() override {}
    bool reports_position() const override { return false; }

  private:
    GtkWindow* window_ = nullptr;
};

class CompositorPlacedWindow final : public WindowPlacement {
  public:
    void attach(GtkWindow* window) override { window_ = window; }
    void move(int /*x*/, int /*y*/) override {}
    void resize(int width, int height) override { resize_within_limits(window_, width, height); }
    void set_keep_above(bool /*on_top*/) override {}
    void before_hide() override {}
    void before_show() override {}
    bool reports_position() const override { return false; }

  private:
    GtkWindow* window_ = nullptr;
};

}  // namespace

std::unique_ptr<WindowPlacement> wayland_window_placement() {
    // Without the protocol, initialising a layer surface aborts the program (GNOME).
    if (gtk_layer_is_supported() != FALSE) {
        return std::make_unique<LayerSurfacePlacement>();
    }
    return std::make_unique<CompositorPlacedWindow>();
}

}  // namespace tarvik::platform
