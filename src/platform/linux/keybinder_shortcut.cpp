// The global shortcut on X11: a passive key grab through keybinder.

#include <keybinder.h>

#include "platform/accelerator.hpp"
#include "platform/linux/global_shortcut.hpp"

namespace tarvik::platform {
namespace {

// Keybinder keeps this object's raw address as callback data, so the object must stay where it is
// until the destructor has unbound it; that is why copying is deleted.
class KeybinderShortcut final : public GlobalShortcut {
  public:
    explicit KeybinderShortcut(std::function<void()> on_press) : on_press_(std::move(on_press)) {}
    ~KeybinderShortcut() override {
        // The keystring is empty unless bind succeeded, so a failed grab unbinds nothing. The
        // unbind drops every handler this process registered for the keystring, not just ours.
        if (!keystring_.empty()) {
            keybinder_unbind_all(keystring_.c_str());
        }
    }
    KeybinderShortcut(const KeybinderShortcut&) = delete;
    KeybinderShortcut& operator=(const KeybinderShortcut&) = delete;

    bool bind(const std::string& keystring) {
        keybinder_init();
        if (keybinder_bind(keystring.c_str(), on_shortcut, this) == FALSE) {
            return false;
        }
        // Stored only after the grab holds, because the destructor takes a non-empty keystring as
        // proof of one.
        keystring_ = keystring;
        return true;
    }
    // Constant, since grab_x11_shortcut hands out an object only after bind has returned true.
    ShortcutState state() const override { return ShortcutState::Bound; }

  private:
    static void on_shortcut(const char* /*keystring*/, void* self) {
        // keybinder reports key presses only; releases never reach us.
        auto* shortcut = static_cast<KeybinderShortcut*>(self);
        if (shortcut->on_press_) {
            shortcut->on_press_();
        }
    }

    std::function<void()> on_press_;
    std::string keystring_;
};

}  // namespace

std::expected<std::unique_ptr<GlobalShortcut>, std::string> grab_x11_shortcut(
    std::string_view accelerator, std::function<void()> on_press) {
    auto keystring = to_gtk_accelerator(accelerator);
    if (!keystring) {
        return std::unexpected(keystring.error());
    }
    // Allocated before binding: moving the unique_ptr to the caller leaves the address given to
    // keybinder unchanged.
    auto shortcut = std::make_unique<KeybinderShortcut>(std::move(on_press));
    if (!shortcut->bind(*keystring)) {
        return std::unexpected("the global shortcut " + std::string(accelerator) +
                               " is already taken by another program");
    }
    return shortcut;
}

}  // namespace tarvik::platform
