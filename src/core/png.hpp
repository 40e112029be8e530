#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tarvik::core {

// 8-bit RGBA pixels, top-down rows, four bytes a pixel.
struct RgbaPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;
};

// A PNG of the pixels, exactly as given (lossless); the error is the encoder's text.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba);

// Any PNG back to 8-bit RGBA pixels; the error is the decoder's text.
std::expected<RgbaPixels, std::string> decode_png(std::span<const std::uint8_t> png);

}  // namespace tarvik::core
