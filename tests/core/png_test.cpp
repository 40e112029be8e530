#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/png.hpp"

namespace tarvik::core {
namespace {

// An odd-sized image with every byte value and a varying alpha, so that filtering and compression have
// something to get wrong, comes back byte for byte.
TEST(Png, EncodedPixelsDecodeUnchanged) {
    const std::uint32_t width = 37;
    const std::uint32_t height = 23;
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<std::uint8_t>((i * 7 + i / 97) % 256);
    }
    const auto png = encode_png(width, height, rgba);
    ASSERT_TRUE(png.has_value()) << png.error();
    ASSERT_GT(png->size(), 8U);
    EXPECT_EQ((std::vector<std::uint8_t>(png->begin(), png->begin() + 4)),
              (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));

    const auto decoded = decode_png(*png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
    EXPECT_EQ(decoded->data, rgba);
}

TEST(Png, WrongSizesAndDamagedFilesAreErrors) {
    const std::vector<std::uint8_t> three_pixels(12, 0xFF);
    EXPECT_FALSE(encode_png(2, 2, three_pixels).has_value());

    EXPECT_FALSE(decode_png(std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'p', 'n', 'g'}).has_value());
    auto png = encode_png(2, 1, std::vector<std::uint8_t>(8, 0x40));
    ASSERT_TRUE(png.has_value());
    png->resize(png->size() - 20);  // the image data cut short
    EXPECT_FALSE(decode_png(*png).has_value());
}

}  // namespace
}  // namespace tarvik::core
