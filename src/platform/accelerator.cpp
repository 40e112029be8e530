#include "platform/accelerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace tarvik::platform {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

std::expected<std::string, std::string> to_gtk_accelerator(std::string_view accelerator) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kModifiers{{
        {"cmdorctrl", "<Ctrl>"},
        {"commandorcontrol", "<Ctrl>"},
        {"ctrl", "<Ctrl>"},
        {"control", "<Ctrl>"},
        {"shift", "<Shift>"},
        {"alt", "<Alt>"},
        {"option", "<Alt>"},
        {"super", "<Super>"},
        {"meta", "<Super>"},
    }};
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kKeys{{
        {"space", "space"},
        {"enter", "Return"},
        {"return", "Return"},
        {"tab", "Tab"},
        {"escape", "Escape"},
        {"esc", "Escape"},
        {"backspace", "BackSpace"},
        {"delete", "Delete"},
    }};
    std::string modifiers;
    std::string key;
    std::size_t start = 0;
    while (start <= accelerator.size()) {
        auto end = accelerator.find('+', start);
        if (end == std::string_view::npos) {
            end = accelerator.size();
        }
        const std::string part = lower(accelerator.substr(start, end - start));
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
            if (modifiers.find(found->second) == std::string::npos) {
                modifiers += found->second;
            }
        } else {
            auto found = std::find_if(kKeys.begin(), kKeys.end(),
                                      [&](const auto& entry) { return entry.first == part; });
            if (found != kKeys.end()) {
                key = found->second;
            } else if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0])) != 0) {
                key = part;
            } else if (part.size() >= 2 && part.size() <= 3 && part[0] == 'f' &&
                       std::all_of(part.begin() + 1, part.end(),
                                   [](unsigned char c) { return std::isdigit(c) != 0; })) {
                key = part.substr(1);
                key.insert(key.begin(), 'F');
            } else {
                return std::unexpected("shortcut \"" + std::string(accelerator) + "\": unknown key \"" +
                                       part + "\"");
            }
        }
        start = end + 1;
    }
    return modifiers + key;
}

}  // namespace tarvik::platform
