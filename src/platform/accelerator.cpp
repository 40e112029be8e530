/*
 * Translates a shortcut written as parts joined by "+" into the notations of GTK and the desktop
 * portal. parse_accelerator reduces the text to four flags and one normalised key, and spelled
 * writes them out again with the modifier spellings its caller supplies. Both public converters
 * differ in that table alone, so a new notation with the same layout needs just another set of
 * spellings. Errors from parsing reach the caller unchanged.
 */
#include "platform/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tarvik::platform {
namespace {

// The characters pass through unsigned char because std::tolower is undefined for negative values,
// which bytes above 127 have where char is signed.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

enum class Modifier { Ctrl, Shift, Alt, Super };

}  // namespace

// Every part but the last must be a modifier, and the last must be a key. "F5" alone is accepted,
// while "Ctrl" alone fails as an unknown key.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view accelerator) {
    // Names are in lower case because each part is lower-cased before the lookup. The array size
    // is fixed, so adding an alias means raising the count too.
    static constexpr std::array<std::pair<std::string_view, Modifier>, 9> kModifiers{{
        {"cmdorctrl", Modifier::Ctrl},
        {"commandorcontrol", Modifier::Ctrl},
        {"ctrl", Modifier::Ctrl},
        {"control", Modifier::Ctrl},
        {"shift", Modifier::Shift},
        {"alt", Modifier::Alt},
        {"option", Modifier::Alt},
        {"super", Modifier::Super},
        {"meta", Modifier::Super},
    }};
    // Maps aliases to one name, so "Esc" and "Escape" parse alike. Each name on the right needs an
    // entry in keysym_name if its keysym is spelled differently.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kKeys{{
        {"space", "space"},
        {"enter", "enter"},
        {"return", "enter"},
        {"tab", "tab"},
        {"escape", "escape"},
        {"esc", "escape"},
        {"backspace", "backspace"},
        {"delete", "delete"},
    }};
    Accelerator parsed;
    std::size_t start = 0;
    // The "<=" allows one more round when start equals the length, which is how a trailing "+" is
    // caught: for "Ctrl+" the second round starts at 5, finds an empty part and fails. An empty
    // shortcut fails the same way.
    while (start <= accelerator.size()) {
        auto end = accelerator.find('+', start);
        if (end == std::string_view::npos) {
            end = accelerator.size();
        }
        const std::string part = lower(accelerator.substr(start, end - start));
        // A "+" is found at size() - 1 at the latest, so end equals size() exactly when no
        // separator is left.
        const bool last = end == accelerator.size();
        if (part.empty()) {
            return std::unexpected("shortcut \"" + std::string(accelerator) + "\": empty part");
        }
        if (!last) {
            auto found = std::find_if(kModifiers.begin(), kModifiers.end(),
                                      [&](const auto& entry) { return entry.first == part; });
            if (found == kModifiers.end()) {
                return std::unexpected("shortcut \"" + std::string(accelerator) + "\": unknown modifier \"" +
                                       part + "\"");
            }
            // Flags make repeats and order irrelevant: "Shift+Ctrl+A" and "Ctrl+Shift+Ctrl+A" give
            // the same result.
            switch (found->second) {
                case Modifier::Ctrl:
                    parsed.ctrl = true;
                    break;
                case Modifier::Shift:
                    parsed.shift = true;
                    break;
                case Modifier::Alt:
                    parsed.alt = true;
                    break;
                case Modifier::Super:
                    parsed.super = true;
                    break;
            }
        } else {
            auto found = std::find_if(kKeys.begin(), kKeys.end(),
                                      [&](const auto& entry) { return entry.first == part; });
            if (found != kKeys.end()) {
                parsed.key = found->second;
            } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])) != 0) {
                parsed.key = part;
            } else if (part.size() >= 2 && part.size() <= 3 && part[0] == 'f' &&
                       std::all_of(part.begin() + 1, part.end(),
                                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
                // The part was lower-cased, so the capital is put back: "f12" becomes "F12", which
                // is also its keysym name.
                parsed.key = part;
                parsed.key[0] = 'F';
            } else {
                return std::unexpected("shortcut \"" + std::string(accelerator) + "\": unknown key \"" +
                                       part + "\"");
            }
        }
        // Steps over the separator; after the last part this gives size() + 1 and ends the loop.
        start = end + 1;
    }
    return parsed;
}

namespace {

// The X keysym name of a parsed key, which both GTK's accelerators and the portal's triggers use.
std::string keysym_name(const std::string& key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kKeysyms{{
        {"space", "space"},
        {"enter", "Return"},
        {"tab", "Tab"},
        {"escape", "Escape"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
    }};
    // Keys outside the table, meaning letters, digits and function keys, are already written as
    // their keysym names and pass through unchanged.
    auto named =
        std::find_if(kKeysyms.begin(), kKeysyms.end(), [&](const auto& entry) { return entry.first == key; });
    return std::string(named != kKeysyms.end() ? named->second : std::string_view(key));
}

// How one notation writes each modifier, ahead of the key.
struct ModifierSpelling {
    // The callers fill these by position, so the order of the fields must not change. Each
    // spelling carries its own brackets or "+", because spelled adds no separator.
    std::string_view ctrl;
    std::string_view shift;
    std::string_view alt;
    std::string_view super;
};

// The accelerator as the modifiers, each spelled as given, followed by the key's keysym name.
std::expected<std::string, std::string> spelled(std::string_view accelerator,
                                                const ModifierSpelling& spelling) {
    auto parsed = parse_accelerator(accelerator);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    // Modifiers come out in this fixed order whatever the input order was: "Shift+Ctrl+A" becomes
    // "<Ctrl><Shift>a" for GTK.
    std::string out;
    out += parsed->ctrl ? spelling.ctrl : "";
    out += parsed->shift ? spelling.shift : "";
    out += parsed->alt ? spelling.alt : "";
    out += parsed->super ? spelling.super : "";
    return out + keysym_name(parsed->key);
}

}  // namespace

// For example, "Super+Esc" becomes "<Super>Escape".
std::expected<std::string, std::string> to_gtk_accelerator(std::string_view accelerator) {
    return spelled(accelerator, {"<Ctrl>", "<Shift>", "<Alt>", "<Super>"});
}

// The Super key is called LOGO in this notation: "Meta+Return" becomes "LOGO+Return".
std::expected<std::string, std::string> to_portal_trigger(std::string_view accelerator) {
    return spelled(accelerator, {"CTRL+", "SHIFT+", "ALT+", "LOGO+"});
}

}  // namespace tarvik::platform
