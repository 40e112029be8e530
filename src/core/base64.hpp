#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik::core {

// Standard Base64: A-Z, a-z, 0-9, "+", "/", "=" padding, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The bytes of a standard Base64 text; nothing for a character outside the alphabet or a wrong length.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tarvik::core
