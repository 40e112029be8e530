// The first monitor read from the X root window. XRandR lists the monitors (the order GDK and the
// desktop's settings show them in); the pixels come through MIT-SHM when the server offers it, which
// saves the copy through the socket that a plain XGetImage of a 4K screen spends most of its time on,
// with one connection and segment kept for the life of the program.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/session_screen_capture.hpp"

namespace tarvik::platform {

namespace {

struct Rect {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
};

struct ImageDestroyer {
    void operator()(XImage* image) const noexcept { XDestroyImage(image); }
};
using ImagePtr = std::unique_ptr<XImage, ImageDestroyer>;

std::expected<std::vector<Rect>, CaptureFailure> list_monitors(Display* display, Window root) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    std::vector<Rect> monitors;
    if (XRRQueryExtension(display, &event_base, &error_base) != 0 &&
        XRRQueryVersion(display, &major, &minor) != 0 && (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
        if (info == nullptr && count < 0) {
            return std::unexpected(CaptureFailure{CaptureFailure::Step::Monitor, "XRRGetMonitors failed"});
        }
        for (int i = 0; i < count; ++i) {
            monitors.push_back({info[i].x, info[i].y, static_cast<unsigned>(info[i].width),
                                static_cast<unsigned>(info[i].height)});
        }
        XRRFreeMonitors(info);
        return monitors;
    }
    // A server without RandR 1.5 has one monitor: the whole screen.
    const int screen = DefaultScreen(display);
    monitors.push_back({0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                        static_cast<unsigned>(DisplayHeight(display, screen))});
    return monitors;
}

// Xlib reports a failed request (a rectangle off the screen, a refused shared segment) through one
// process-wide handler whose default ends the process. A capture answers such failures as errors, so it
// swaps in a handler that only notes them; captures take turns because the handler is shared.
std::mutex capture_turn;
bool x_failed = false;

class QuietXErrors {
  public:
    QuietXErrors()
        : previous_(XSetErrorHandler([](Display*, XErrorEvent*) {
              x_failed = true;
              return 0;
          })) {
        x_failed = false;
    }
    ~QuietXErrors() { XSetErrorHandler(previous_); }
    QuietXErrors(const QuietXErrors&) = delete;
    QuietXErrors& operator=(const QuietXErrors&) = delete;

  private:
    XErrorHandler previous_;
};

int channel_shift(unsigned long mask) {
    return mask == 0 ? 0 : std::countr_zero(mask);
}

std::expected<RgbaImage, CaptureFailure> to_rgba(const XImage& image, unsigned width, unsigned height) {
    if (image.bits_per_pixel != 32 && image.bits_per_pixel != 24) {
        return std::unexpected(CaptureFailure{
            CaptureFailure::Step::Capture, "unsupported pixel size " + std::to_string(image.bits_per_pixel)});
    }
    RgbaImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    const int red = channel_shift(image.red_mask);
    const int green = channel_shift(image.green_mask);
    const int blue = channel_shift(image.blue_mask);
    const bool plain = image.bits_per_pixel == 32 && image.byte_order == LSBFirst &&
                       image.red_mask == 0xFF0000 && image.green_mask == 0xFF00 && image.blue_mask == 0xFF;
    std::uint8_t* to = out.data.data();
    for (unsigned y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(image.data) +
                          static_cast<std::size_t>(y) * static_cast<std::size_t>(image.bytes_per_line);
        if (plain) {
            // The common case: blue, green, red, unused in memory order.
            for (unsigned x = 0; x < width; ++x, to += 4, row += 4) {
                to[0] = row[2];
                to[1] = row[1];
                to[2] = row[0];
                to[3] = 0xFF;
            }
            continue;
        }
        for (unsigned x = 0; x < width; ++x, to += 4) {
            const unsigned long pixel =
                XGetPixel(const_cast<XImage*>(&image), static_cast<int>(x), static_cast<int>(y));
            to[0] = static_cast<std::uint8_t>((pixel & image.red_mask) >> red);
            to[1] = static_cast<std::uint8_t>((pixel & image.green_mask) >> green);
            to[2] = static_cast<std::uint8_t>((pixel & image.blue_mask) >> blue);
            to[3] = 0xFF;
        }
    }
    return out;
}

// The connection and the shared segment are kept from one capture to the next: a fresh segment costs
// the server a page fault for every page it writes (about 250 ms for a 1080p screen here), a warm one
// a plain copy (a few ms). Only captures touch them, one at a time.
class Grabber {
  public:
    // The connection to `name`, opened again when the server behind the kept one has gone.
    Display* connect(const std::string& name) {
        if (display_ != nullptr && (name != name_ || !alive(display_))) {
            drop();
        }
        if (display_ == nullptr) {
            display_ = XOpenDisplay(name.c_str());
            name_ = name;
        }
        return display_;
    }

    // Reads the rectangle through the kept segment; nothing when the server cannot (a remote display,
    // MIT-SHM switched off), and the caller falls back to XGetImage.
    std::optional<std::expected<RgbaImage, CaptureFailure>> shm_capture(Window root, const Rect& r) {
        if (!fit_segment(r)) {
            return std::nullopt;
        }
        if (XShmGetImage(display_, root, image_, r.x, r.y, AllPlanes) == 0 ||
            (XSync(display_, False), x_failed)) {
            x_failed = false;
            release_segment();
            return std::nullopt;
        }
        return to_rgba(*image_, r.width, r.height);
    }

  private:
    // A server that went away leaves its socket readable with nothing to read. Any request on such a
    // connection would end the process through Xlib's I/O error handler, so it is checked first.
    static bool alive(Display* display) {
        pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
        if (poll(&descriptor, 1, 0) <= 0) {
            return true;
        }
        char byte = 0;
        return (descriptor.revents & (POLLHUP | POLLERR)) == 0 &&
               recv(descriptor.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    bool fit_segment(const Rect& r) {
        if (image_ != nullptr && r.width == width_ && r.height == height_) {
            return true;
        }
        release_segment();
        if (XShmQueryExtension(display_) == 0) {
            return false;
        }
        const int screen = DefaultScreen(display_);
        image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                                 static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, nullptr,
                                 &segment_, r.width, r.height);
        if (image_ == nullptr) {
            return false;
        }
        const auto size = static_cast<std::size_t>(image_->bytes_per_line) * r.height;
        segment_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment_.shmid < 0) {
            release_segment();
            return false;
        }
        segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        // Marked for removal at once: the segment goes away with its last user even if we crash.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
        if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
            segment_.shmaddr = nullptr;
            release_segment();
            return false;
        }
        image_->data = segment_.shmaddr;
        segment_.readOnly = False;
        if (XShmAttach(display_, &segment_) == 0 || (XSync(display_, False), x_failed)) {
            x_failed = false;
            release_segment();
            return false;
        }
        attached_ = true;
        width_ = r.width;
        height_ = r.height;
        return true;
    }

    void release_segment() {
        if (attached_) {
            XShmDetach(display_, &segment_);
            XSync(display_, False);
            x_failed = false;
            attached_ = false;
        }
        if (image_ != nullptr) {
            image_->data = nullptr;  // the segment is not the image's to free
            XDestroyImage(image_);
            image_ = nullptr;
        }
        if (segment_.shmaddr != nullptr) {
            shmdt(segment_.shmaddr);
        }
        segment_ = {};
        width_ = 0;
        height_ = 0;
    }

    void drop() {
        if (alive(display_)) {
            release_segment();
            XCloseDisplay(display_);
        } else {
            // Closing would write to the dead connection; its memory and our mapping are left as they are.
            if (image_ != nullptr) {
                image_->data = nullptr;
                XDestroyImage(image_);
            }
            if (segment_.shmaddr != nullptr) {
                shmdt(segment_.shmaddr);
            }
            image_ = nullptr;
            segment_ = {};
            attached_ = false;
            width_ = 0;
            height_ = 0;
        }
        display_ = nullptr;
    }

    std::string name_;
    Display* display_ = nullptr;
    XShmSegmentInfo segment_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
    unsigned width_ = 0;
    unsigned height_ = 0;
};

Grabber grabber;

}  // namespace

std::expected<RgbaImage, CaptureFailure> capture_x11_first_monitor(const EnvLookup& env) {
    const auto name = env("DISPLAY");
    if (!name || name->empty()) {
        return std::unexpected(
            CaptureFailure{CaptureFailure::Step::Monitor, "no X display (DISPLAY is not set)"});
    }
    const std::lock_guard turn(capture_turn);
    Display* display = grabber.connect(*name);
    if (display == nullptr) {
        return std::unexpected(
            CaptureFailure{CaptureFailure::Step::Monitor, "cannot open X display " + *name});
    }
    const QuietXErrors quiet;
    const Window root = DefaultRootWindow(display);
    auto monitors = list_monitors(display, root);
    if (!monitors) {
        return std::unexpected(monitors.error());
    }
    if (monitors->empty()) {
        return std::unexpected(CaptureFailure{CaptureFailure::Step::NoMonitor, {}});
    }
    const Rect& first = monitors->front();
    if (auto shared = grabber.shm_capture(root, first)) {
        return std::move(*shared);
    }
    const ImagePtr image(
        XGetImage(display, root, first.x, first.y, first.width, first.height, AllPlanes, ZPixmap));
    XSync(display, False);
    x_failed = false;
    if (!image) {
        return std::unexpected(CaptureFailure{
            CaptureFailure::Step::Capture, "the X server returned no pixels for " +
                                               std::to_string(first.width) + "x" +
                                               std::to_string(first.height) + "+" + std::to_string(first.x) +
                                               "+" + std::to_string(first.y)});
    }
    return to_rgba(*image, first.width, first.height);
}

}  // namespace tarvik::platform
