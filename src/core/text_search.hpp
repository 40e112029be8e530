#pragma once

#include <initializer_list>
#include <string_view>

namespace tarvik::core {

// Plain substring search over a word list, stopping at the first word found.
template <typename Words>
bool contains_any(std::string_view text, const Words& words) noexcept {
    for (std::string_view word : words) {
        if (text.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

inline bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) noexcept {
    return contains_any<std::initializer_list<std::string_view>>(text, words);
}

}  // namespace tarvik::core
