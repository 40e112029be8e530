// The global shortcut on Wayland, through the desktop portal's GlobalShortcuts: a session with our one
// shortcut, whose Activated signal is the key press. Whether the desktop bound it is known only when
// the portal answers, and a desktop without the interface (or a user who bound nothing) leaves the
// panel without a shortcut rather than without a panel.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/accelerator.hpp"
#include "platform/linux/desktop_portal.hpp"
#include "platform/linux/global_shortcut.hpp"

namespace tarvik::platform {
namespace {

constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kShortcutId = "toggle-panel";
constexpr const char* kShortcutDescription = "Показать или скрыть Tarvik";

// A session bus is where the portal lives; without one there is no shortcut to be had.
class NoShortcut final : public GlobalShortcut {
  public:
    ShortcutState state() const override { return ShortcutState::Unavailable; }
};

// Moves from Pending to Bound or Unavailable as the portal answers two requests in turn:
// CreateSession leads to on_session, which sends BindShortcuts, which leads to on_bound. From then
// on key presses reach on_activated as signals.
class PortalShortcut final : public GlobalShortcut {
  public:
    // Takes over the caller's reference to the connection: none is added here, and the destructor
    // drops it.
    PortalShortcut(GDBusConnection* connection, std::string trigger, std::function<void()> on_press)
        : connection_(connection), trigger_(std::move(trigger)), on_press_(std::move(on_press)) {}
    ~PortalShortcut() override {
        *alive_ = false;
        // Zero means on_session never got as far as subscribing. The subscription carries a raw
        // pointer to this object, so it has to end here.
        if (activated_ != 0) {
            g_dbus_connection_signal_unsubscribe(connection_, activated_);
        }
        // Without a session there is nothing to close. The call passes no callback, so nobody
        // waits for its result.
        if (!session_.empty()) {
            g_dbus_connection_call(connection_, kPortalName, session_.c_str(),
                                   "org.freedesktop.portal.Session", "Close", nullptr, nullptr,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
        }
        // Last, because both steps above still use the connection.
        g_object_unref(connection_);
    }
    // Callbacks and the signal subscription hold this object's address, so a copy would share the
    // connection reference and the subscription id and release both twice.
    PortalShortcut(const PortalShortcut&) = delete;
    PortalShortcut& operator=(const PortalShortcut&) = delete;

    ShortcutState state() const override { return state_; }

    // Kept apart from the constructor; the state stays Pending until an answer arrives.
    void start() {
        start_portal_request(
            connection_, kShortcuts, "CreateSession",
            [](const char* token) {
                GVariantBuilder options;
                g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
                g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token));
                return g_variant_new("(a{sv})", &options);
            },
            [this, alive = alive_](const PortalAnswer& answer) {
                // The flag is tested before any member is touched, since this may dangle by the
                // time the portal answers.
                if (*alive) {
                    on_session(answer);
                }
            });
    }

  private:
    // Only records and logs the failure. A session or subscription that already exists stays until
    // the destructor releases it.
    void give_up(const std::string& why) {
        state_ = ShortcutState::Unavailable;
        std::fprintf(stderr, "[tarvik] no global shortcut from the desktop portal: %s\n", why.c_str());
    }

    void on_session(const PortalAnswer& answer) {
        const char* handle = nullptr;
        // A zero code alone is not enough: the results must also hold the handle as a string, or
        // there is no session to bind in.
        if (answer.results == nullptr || answer.code != 0 ||
            !g_variant_lookup(answer.results, "session_handle", "&s", &handle)) {
            give_up(answer.error.empty() ? "the portal made no session" : answer.error);
            return;
        }
        // The handle is borrowed from the answer's results, so it is copied for the later bind,
        // the signal check and the closing call.
        session_ = handle;
        // Subscribed before the bind request goes out, so a press right after binding is not
        // missed. No argument filter is set, so on_activated has to pick out our session itself.
        activated_ = g_dbus_connection_signal_subscribe(connection_, kPortalName, kShortcuts, "Activated",
                                                        kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                        on_activated, this, nullptr);
        start_portal_request(
            connection_, kShortcuts, "BindShortcuts",
            [this](const char* token) {
                GVariantBuilder shortcut;
                g_variant_builder_init(&shortcut, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&shortcut, "{sv}", "description",
                                      g_variant_new_string(kShortcutDescription));
                // Only a preference: the desktop may give the shortcut other keys.
                g_variant_builder_add(&shortcut, "{sv}", "preferred_trigger",
                                      g_variant_new_string(trigger_.c_str()));
                GVariantBuilder shortcuts;
                g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
                // A list of one. The same id is looked for in the answer and in each Activated
                // signal.
                g_variant_builder_add(&shortcuts, "(sa{sv})", kShortcutId, &shortcut);
                GVariantBuilder options;
                g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
                g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token));
                return g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options);
            },
            [this, alive = alive_](const PortalAnswer& bound) {
                if (*alive) {
                    on_bound(bound);
                }
            });
    }

    // Success means that our id is in the returned list. A zero code with an empty or missing list
    // still counts as unbound.
    void on_bound(const PortalAnswer& answer) {
        GVariant* bound =
            answer.results != nullptr && answer.code == 0
                ? g_variant_lookup_value(answer.results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                : nullptr;
        bool ours = false;
        if (bound != nullptr) {
            GVariantIter iter;
            g_variant_iter_init(&iter, bound);
            const char* id = nullptr;
            GVariant* properties = nullptr;
            // The id is borrowed from the list, but the properties come with a new reference each
            // round, hence the unref in the loop.
            while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
                ours = ours || std::string_view(id) == kShortcutId;
                g_variant_unref(properties);
            }
            g_variant_unref(bound);
        }
        if (ours) {
            state_ = ShortcutState::Bound;
        } else {
            // The most specific reason wins: the error text, then a non-zero code, as in "the
            // shortcut was not bound (1)", then an answer that lacks our id.
            give_up(!answer.error.empty() ? answer.error
                    : answer.code != 0    ? "the shortcut was not bound (" + std::to_string(answer.code) + ")"
                                          : "the desktop bound no keys to the shortcut");
        }
    }

    // Static because GIO calls it through a plain C function pointer; the object comes back as the
    // user data given at subscription.
    static void on_activated(GDBusConnection* /*connection*/, const char* /*sender*/, const char* /*path*/,
                             const char* /*interface*/, const char* /*signal*/, GVariant* parameters,
                             gpointer self) {
        auto* shortcut = static_cast<PortalShortcut*>(self);
        const char* session = nullptr;
        const char* id = nullptr;
        // g_variant_get requires a matching type, so a signal of another shape is dropped first.
        // The two null arguments below skip the timestamp and the options.
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(osta{sv})"))) {
            return;
        }
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, nullptr, nullptr);
        // Both the session and the id must match, and an empty callback is skipped rather than
        // called.
        if (shortcut->session_ == session && std::string_view(id) == kShortcutId && shortcut->on_press_) {
            shortcut->on_press_();
        }
    }

    GDBusConnection* connection_;
    std::string trigger_;
    std::function<void()> on_press_;
    // Shared with the pending answer callbacks, so it can outlive the object.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Empty until CreateSession succeeds, which also tells the destructor whether to close
    // anything.
    std::string session_;
    guint activated_ = 0;
    ShortcutState state_ = ShortcutState::Pending;
};

}  // namespace

// An accelerator that cannot be translated is an error, while a missing session bus still yields
// an object, one that reports Unavailable. On success the result is usually still Pending, so
// callers should read state() later.
std::expected<std::unique_ptr<GlobalShortcut>, std::string> bind_portal_shortcut(
    std::string_view accelerator, std::function<void()> on_press) {
    auto trigger = to_portal_trigger(accelerator);
    if (!trigger) {
        return std::unexpected(trigger.error());
    }
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (connection == nullptr) {
        std::fprintf(stderr, "[tarvik] no global shortcut without a session bus: %s\n", error->message);
        g_error_free(error);
        return std::unique_ptr<GlobalShortcut>(std::make_unique<NoShortcut>());
    }
    // The connection reference from g_bus_get_sync passes to the object here.
    auto shortcut = std::make_unique<PortalShortcut>(connection, std::move(*trigger), std::move(on_press));
    shortcut->start();
    return shortcut;
}

}  // namespace tarvik::platform
