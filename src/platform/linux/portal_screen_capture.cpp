// The screen on a Wayland desktop, through the Screenshot portal (non-interactive): the portal writes a
// PNG of the whole desktop and answers its address; the picture is cropped to the first output the
// compositor announces. The capture runs on a worker thread, so the portal's answer is waited for in a
// main context of its own.

#include <wayland-client.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/png.hpp"
#include "platform/linux/desktop_portal.hpp"
#include "platform/linux/session_screen_capture.hpp"

namespace tarvik::platform {
namespace {

// A portal that shows the user a dialog could take long; ours asks for none.
constexpr guint kPortalLimitMs = 30000;

// Captures take turns: the wlroots backend writes every screenshot to the same file, which one capture
// would otherwise read or remove while another's is being written there.
std::mutex portal_turn;

CaptureFailure failure(CaptureFailure::Step step, std::string text) {
    return CaptureFailure{step, std::move(text)};
}

struct OutputRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The first wl_output the compositor announces, with its place in the desktop and its current mode.
struct OutputLister {
    std::vector<OutputRect> outputs;

    static void on_geometry(void* data, wl_output* output, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                            const char*, const char*, int32_t) {
        auto* rect = static_cast<OutputRect*>(data);
        (void)output;
        rect->x = x;
        rect->y = y;
    }
    static void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
        if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
            auto* rect = static_cast<OutputRect*>(data);
            rect->width = width;
            rect->height = height;
        }
    }
    static void on_done(void*, wl_output*) {}
    static void on_scale(void*, wl_output*, int32_t) {}
    static void on_text(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener kOutputListener{on_geometry, on_mode, on_done,
                                                        on_scale,    on_text, on_text};

    static void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
                          uint32_t /*version*/) {
        auto* lister = static_cast<OutputLister*>(data);
        if (std::string_view(interface) == wl_output_interface.name && lister->outputs.size() < 64) {
            lister->outputs.emplace_back();
            lister->bound.push_back(
                static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2)));
        }
    }
    static void on_global_remove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

    std::vector<wl_output*> bound;
};

std::expected<std::vector<OutputRect>, CaptureFailure> list_outputs(const EnvLookup& env) {
    const auto name = env("WAYLAND_DISPLAY");
    wl_display* display = wl_display_connect(name && !name->empty() ? name->c_str() : nullptr);
    if (display == nullptr) {
        return std::unexpected(
            failure(CaptureFailure::Step::Monitor,
                    "cannot connect to the Wayland display " + name.value_or("wayland-0")));
    }
    OutputLister lister;
    lister.outputs.reserve(64);
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &OutputLister::kRegistryListener, &lister);
    wl_display_roundtrip(display);
    for (std::size_t i = 0; i < lister.bound.size(); ++i) {
        wl_output_add_listener(lister.bound[i], &OutputLister::kOutputListener, &lister.outputs[i]);
    }
    wl_display_roundtrip(display);
    for (wl_output* output : lister.bound) {
        wl_output_destroy(output);
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return lister.outputs;
}

// Where the portal put its picture: a file:// address, read into memory.
std::expected<std::pair<std::filesystem::path, std::vector<std::uint8_t>>, CaptureFailure> read_portal_file(
    const char* uri) {
    GError* error = nullptr;
    char* name = g_filename_from_uri(uri, nullptr, &error);
    if (name == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        return std::unexpected(failure(CaptureFailure::Step::Capture, "the portal's picture: " + text));
    }
    const std::filesystem::path path(name);
    g_free(name);
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file && !file.eof()) {
        return std::unexpected(failure(CaptureFailure::Step::Capture, "cannot read " + path.string()));
    }
    return std::pair{path, std::move(bytes)};
}

// The portal's file is ours to remove only where it lies in a temporary folder; a desktop that saves
// screenshots into the user's pictures keeps them there.
void remove_if_temporary(const std::filesystem::path& path, const EnvLookup& env) {
    const auto tmp = env("TMPDIR");
    for (const std::filesystem::path& folder :
         {std::filesystem::path(tmp && !tmp->empty() ? *tmp : "/tmp"), std::filesystem::path("/tmp"),
          std::filesystem::path("/var/tmp")}) {
        if (path.parent_path() == folder.lexically_normal()) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return;
        }
    }
}

std::expected<std::string, CaptureFailure> ask_portal(const EnvLookup& env) {
    const auto address = env("DBUS_SESSION_BUS_ADDRESS");
    if (!address || address->empty()) {
        return std::unexpected(
            failure(CaptureFailure::Step::Capture, "no session bus for the screenshot portal"));
    }
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    std::optional<std::expected<std::string, CaptureFailure>> outcome;
    if (connection == nullptr) {
        outcome = std::unexpected(
            failure(CaptureFailure::Step::Capture, std::string("the session bus: ") + error->message));
        g_error_free(error);
    } else {
        start_portal_request(
            connection, "org.freedesktop.portal.Screenshot", "Screenshot",
            [](const char* token) {
                GVariantBuilder options;
                g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
                g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
                return g_variant_new("(sa{sv})", "", &options);
            },
            [&outcome](const PortalAnswer& answer) {
                const char* uri = nullptr;
                if (!answer.error.empty()) {
                    outcome = std::unexpected(
                        failure(CaptureFailure::Step::Capture, "the screenshot portal: " + answer.error));
                } else if (answer.code == 1) {
                    outcome = std::unexpected(
                        failure(CaptureFailure::Step::Capture, "the desktop refused the screenshot"));
                } else if (answer.code != 0 || answer.results == nullptr ||
                           !g_variant_lookup(answer.results, "uri", "&s", &uri)) {
                    outcome = std::unexpected(
                        failure(CaptureFailure::Step::Capture,
                                "the screenshot portal failed (" + std::to_string(answer.code) + ")"));
                } else {
                    outcome = std::string(uri);
                }
            });
        bool timed_out = false;
        GSource* limit = g_timeout_source_new(kPortalLimitMs);
        g_source_set_callback(
            limit,
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timed_out, nullptr);
        g_source_attach(limit, context);
        while (!outcome && !timed_out) {
            g_main_context_iteration(context, TRUE);
        }
        g_source_destroy(limit);
        g_source_unref(limit);
        if (!outcome) {
            outcome = std::unexpected(
                failure(CaptureFailure::Step::Capture, "the screenshot portal did not answer in time"));
        }
        // The request's answer, if it comes later still, has nothing left to reach.
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        while (g_main_context_iteration(context, FALSE)) {
        }
        g_object_unref(connection);
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return std::move(*outcome);
}

}  // namespace

std::expected<RgbaImage, CaptureFailure> capture_portal_first_monitor(const EnvLookup& env) {
    auto outputs = list_outputs(env);
    if (!outputs) {
        return std::unexpected(outputs.error());
    }
    if (outputs->empty()) {
        return std::unexpected(failure(CaptureFailure::Step::NoMonitor, {}));
    }
    std::unique_lock turn(portal_turn);
    auto uri = ask_portal(env);
    if (!uri) {
        return std::unexpected(uri.error());
    }
    auto file = read_portal_file(uri->c_str());
    if (!file) {
        return std::unexpected(file.error());
    }
    remove_if_temporary(file->first, env);
    turn.unlock();
    auto whole = core::decode_png(file->second);
    if (!whole) {
        return std::unexpected(
            failure(CaptureFailure::Step::Capture, "the portal's picture: " + whole.error()));
    }
    // The desktop's picture spans every output; the first one's rectangle is cut out of it (the whole
    // picture where the output's place lies outside it, as with a scaled desktop).
    const OutputRect first = outputs->front();
    const bool inside = first.width > 0 && first.height > 0 && first.x >= 0 && first.y >= 0 &&
                        static_cast<std::uint32_t>(first.x + first.width) <= whole->width &&
                        static_cast<std::uint32_t>(first.y + first.height) <= whole->height;
    const std::uint32_t x0 = inside ? static_cast<std::uint32_t>(first.x) : 0;
    const std::uint32_t y0 = inside ? static_cast<std::uint32_t>(first.y) : 0;
    const std::uint32_t width = inside ? static_cast<std::uint32_t>(first.width) : whole->width;
    const std::uint32_t height = inside ? static_cast<std::uint32_t>(first.height) : whole->height;
    RgbaImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto* from = whole->data.data() + (static_cast<std::size_t>(y0 + y) * whole->width + x0) * 4;
        auto* to = out.data.data() + static_cast<std::size_t>(y) * width * 4;
        std::copy(from, from + static_cast<std::size_t>(width) * 4, to);
        for (std::uint32_t x = 0; x < width; ++x) {
            to[x * 4 + 3] = 255;  // always opaque, as the X11 path gives it
        }
    }
    return out;
}

}  // namespace tarvik::platform
