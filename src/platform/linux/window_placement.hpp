#pragma once

#include <gtk/gtk.h>

#include <memory>

namespace tarvik::platform {

// Where the panel window goes and whether it stays above the others: the part of the window that X11
// and the Wayland compositors do differently. Positions are logical pixels of the window's monitor.
class WindowPlacement {
  public:
    virtual ~WindowPlacement() = default;
    // Called once, before the window is first shown.
    virtual void attach(GtkWindow* window) = 0;
    virtual void move(int x, int y) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void set_keep_above(bool on_top) = 0;
    virtual void before_hide() = 0;
    virtual void before_show() = 0;
    // Whether the window system reports where the window really is. Where it does not (Wayland), the
    // position the panel asked for is the one it reports as its move, so that a stored position is
    // kept rather than overwritten with a position nobody knows.
    virtual bool reports_position() const = 0;
};

// A window the window manager or compositor sizes: the panel's size limits widened to let it have the
// full monitor height, then the size asked for.
void resize_within_limits(GtkWindow* window, int width, int height);

// X11: the window manager moves the window and keeps it above; a re-mapped window is put back where it
// was hidden, because a window manager may map it anywhere.
std::unique_ptr<WindowPlacement> x11_window_placement();

// Wayland: a layer surface where the compositor has the protocol, else a window the compositor places.
std::unique_ptr<WindowPlacement> wayland_window_placement();

}  // namespace tarvik::platform
