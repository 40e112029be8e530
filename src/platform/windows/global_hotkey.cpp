/*
 * Turns an accelerator text into a system-wide shortcut and runs a callback on each press.
 * register_for parses the text, maps it to modifier bits and a virtual key, and registers the pair
 * for the owner window. WM_HOTKEY messages passed to handle() then run the callback, until the
 * destructor gives the combination back.
 */
#include "platform/windows/global_hotkey.hpp"

#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

// Registration, unregistration and the check in handle() must all use this same id.
constexpr int kHotkeyId = 1;

UINT virtual_key(std::string_view key) {
    if (key == "space") {
        return VK_SPACE;
    }
    if (key == "enter") {
        return VK_RETURN;
    }
    if (key == "tab") {
        return VK_TAB;
    }
    if (key == "escape") {
        return VK_ESCAPE;
    }
    if (key == "backspace") {
        return VK_BACK;
    }
    if (key == "delete") {
        return VK_DELETE;
    }
    if (key.size() > 1 && key[0] == 'F') {
        // The function keys have consecutive codes, so "F5" gives VK_F1 + 5 - 1 = VK_F5; the size
        // test leaves the plain letter "F" to the code below.
        return VK_F1 + static_cast<UINT>(std::stoi(std::string(key.substr(1)))) - 1;
    }
    // Letters and digits: their virtual keys are the upper-case characters.
    const char c = key[0];
    return static_cast<UINT>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

}  // namespace

WindowsHotkey to_windows_hotkey(const Accelerator& accelerator) {
    WindowsHotkey hotkey;
    hotkey.modifiers = (accelerator.ctrl ? MOD_CONTROL : 0U) | (accelerator.shift ? MOD_SHIFT : 0U) |
                       (accelerator.alt ? MOD_ALT : 0U) | (accelerator.super ? MOD_WIN : 0U);
    hotkey.virtual_key = virtual_key(accelerator.key);
    return hotkey;
}

std::expected<std::unique_ptr<GlobalHotkey>, std::string> GlobalHotkey::register_for(
    HWND owner, std::string_view accelerator, std::function<void()> on_press) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    const WindowsHotkey hotkey = to_windows_hotkey(*parsed);
    // Held keys repeat; one press is one toggle.
    if (RegisterHotKey(owner, kHotkeyId, hotkey.modifiers | MOD_NOREPEAT, hotkey.virtual_key) == FALSE) {
        // Read before the message is built, as later calls may overwrite the thread's last error.
        const DWORD error = GetLastError();
        if (error == ERROR_HOTKEY_ALREADY_REGISTERED) {
            return std::unexpected("the global shortcut " + std::string(accelerator) +
                                   " is already taken by another program");
        }
        return std::unexpected("the global shortcut " + std::string(accelerator) + ": " +
                               system_error_text(error));
    }
    // Created only once registration has succeeded, so the destructor has a registration of its
    // own to undo.
    return std::unique_ptr<GlobalHotkey>(new GlobalHotkey(owner, std::move(on_press)));
}

GlobalHotkey::~GlobalHotkey() {
    // Windows frees a hot key only for the thread that registered it, so destroy the object on
    // that thread.
    UnregisterHotKey(owner_, kHotkeyId);
}

std::optional<LRESULT> GlobalHotkey::handle(UINT message, WPARAM wparam, LPARAM /*lparam*/) {
    if (message != WM_HOTKEY || static_cast<int>(wparam) != kHotkeyId) {
        // Empty means the message is not ours and the caller still has to deal with it; 0 below is
        // an answer.
        return std::nullopt;
    }
    if (on_press_) {
        on_press_();
    }
    return 0;
}

}  // namespace tarvik::platform
