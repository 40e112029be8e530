/*
 * Asks GTK for the clipboard's picture without blocking and converts the answer to tightly packed
 * RGBA bytes. The caller's callback travels through GTK's C interface as a heap copy, and the
 * receiving function takes it back and calls it with a picture, with nothing, or with an error.
 */
#include "platform/linux/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

namespace tarvik::platform {
namespace {

using Done = std::function<void(ClipboardImage)>;

// Relies on on_image having checked for 8-bit samples and at least three channels.
core::RgbaPixels rgba_of(GdkPixbuf* pixbuf) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf) != FALSE;
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    core::RgbaPixels image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), {}};
    image.data.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* out = image.data.data();
    for (int y = 0; y < height; ++y) {
        // Rows may end in padding, so each is found by the stride: RGB rows three pixels wide hold
        // 9 bytes but may start 12 apart. The output has no such gaps.
        const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, out += 4) {
            const guint8* in = row + static_cast<std::ptrdiff_t>(x) * channels;
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = alpha ? in[3] : 255;
        }
    }
    return image;
}

void on_image(GtkClipboard* /*clipboard*/, GdkPixbuf* pixbuf, gpointer data) {
    // Takes back the copy made in read_clipboard_image_gtk, so every branch frees it.
    std::unique_ptr<Done> done(static_cast<Done*>(data));
    // GDK hands over 8-bit RGB or RGBA pixbufs; anything else is not a picture we can send.
    if (pixbuf == nullptr) {
        (*done)(std::nullopt);
    } else if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3) {
        (*done)(std::unexpected("the clipboard's picture is not 8-bit RGB"));
    } else {
        (*done)(rgba_of(pixbuf));
    }
}

}  // namespace

void read_clipboard_image_gtk(std::function<void(ClipboardImage)> done) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_request_image(clipboard, on_image, new Done(std::move(done)));
}

}  // namespace tarvik::platform
