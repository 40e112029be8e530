#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/window.hpp"

namespace tarvik::platform {

// One answer to a call from the page: a JSON result or the error text the page's promise rejects
// with. Called once, on the event-loop thread.
using Reply = std::function<void(std::expected<core::Json, std::string>)>;

// A call from the page, already checked to come from our own document.
using BridgeHandler = std::function<void(std::string_view command, const core::Json& args, Reply reply)>;

// A file the web view may load, served from memory.
struct Asset {
    std::string body;
    std::string mime_type;
};
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

struct TrayItem {
    std::string id;
    std::string label;
};

struct TrayConfig {
    std::string id;
    std::string tooltip;
    std::string icon_png;  // PNG bytes
    std::vector<TrayItem> items;
};

struct TrayCallbacks {
    std::function<void(std::string_view item_id)> on_item;
    std::function<void()> on_primary_click;  // only where the tray host reports it
};

// A window event the shell reacts to.
struct WindowMoved {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// Whether the global shortcut works in this session. A Wayland desktop may give programs no shortcut
// at all (no shortcut portal, or the user bound nothing there): the user then binds the toggle command
// in the desktop's own settings. Pending while the desktop has not answered yet.
enum class ShortcutState { Pending, Bound, Unavailable };

struct DesktopConfig {
    std::string title;
    std::int32_t width = 0;  // logical pixels until the panel is placed
    std::int32_t height = 0;
    std::int32_t min_width = 0;
    std::int32_t min_height = 0;
    std::int32_t max_width = 0;
    std::int32_t max_height = 0;
    std::string start_url;  // "app://localhost/index.html"
    // Sent with every served document; asked for each one, so a changed policy holds from the next load.
    std::function<std::string()> content_security_policy;
    std::string web_data_dir;  // persistent local storage
    std::string web_cache_dir;
    bool automation = false;  // allow WebDriver to drive the page (tests only)
    // Benchmarks: the page calls one command as soon as it has loaded, and the moment its answer goes
    // back is printed ("[tarvik] first command answered at <Unix ms>").
    bool trace_startup = false;
};

// The web-view shell: one window with the page, the tray, the global shortcut and the event loop.
// Everything but post() must be called on the event-loop thread.
class Desktop {
  public:
    virtual ~Desktop() = default;

    virtual PanelWindow& window() = 0;
    virtual void set_bridge_handler(BridgeHandler handler) = 0;
    virtual void set_move_handler(std::function<void(WindowMoved)> handler) = 0;
    virtual void set_close_handler(std::function<void()> handler) = 0;

    virtual std::expected<void, std::string> create_tray(const TrayConfig& config,
                                                         TrayCallbacks callbacks) = 0;
    // Accelerator in the "CmdOrCtrl+Shift+Space" notation; fails when another program holds it. Where
    // the session cannot tell (Wayland), it does not fail, and shortcut_state() says what became of it.
    virtual std::expected<void, std::string> register_shortcut(std::string_view accelerator,
                                                               std::function<void()> on_press) = 0;
    virtual ShortcutState shortcut_state() const = 0;

    // Sends an event to the page (window.__tarvik.emit). Safe from any thread.
    virtual void emit(std::string_view name, const core::Json& payload) = 0;
    // Runs a task on the event-loop thread. Safe from any thread.
    virtual void post(std::function<void()> task) = 0;

    // Loads the page, runs set_up once the window exists, then the event loop until quit().
    virtual std::expected<int, std::string> run(std::function<std::expected<void, std::string>()> set_up) = 0;
    virtual void quit(int exit_code) = 0;
};

std::expected<std::unique_ptr<Desktop>, std::string> create_desktop(const DesktopConfig& config,
                                                                    AssetLookup assets);

}  // namespace tarvik::platform
