/*
 * Converts between raw RGBA pixels, four bytes each, and PNG data in memory, using libspng. Each
 * direction creates its own context, describes the input, runs the conversion and copies or
 * decodes the result into a vector the caller owns. The context is released on every return path,
 * and a failing step that is checked ends the work with the library's error text.
 */
#include "core/png.hpp"

#include <spng.h>

#include <memory>

namespace tarvik::core {

namespace {

struct ContextFree {
    void operator()(spng_ctx* context) const noexcept { spng_ctx_free(context); }
};
using ContextPtr = std::unique_ptr<spng_ctx, ContextFree>;

std::string spng_error(int code) {
    return spng_strerror(code);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                                                 std::span<const std::uint8_t> rgba) {
    // The buffer must match the dimensions exactly: a 2x3 picture needs 24 bytes. The cast makes
    // the product use size_t, because 40000 x 40000 x 4 is already 6,400,000,000 and does not fit
    // in 32 bits.
    if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        return std::unexpected("pixel buffer of " + std::to_string(rgba.size()) + " bytes for a " +
                               std::to_string(width) + "x" + std::to_string(height) + " picture");
    }
    const ContextPtr context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        return std::unexpected(std::string("out of memory"));
    }
    // Makes the library collect the output in memory, which spng_get_png_buffer below relies on.
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // Screens are large flat areas and text: the fastest deflate level with the "sub" filter keeps a
    // 4K frame well under a fifth of a second and costs only a little size against the default.
    spng_set_option(context.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(context.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // The encoder needs the dimensions and colour type before it can take pixels.
    if (const int error = spng_set_ihdr(context.get(), &header); error != 0) {
        return std::unexpected(spng_error(error));
    }
    // SPNG_FMT_PNG says the pixels are already laid out as the header describes, here 8-bit RGBA.
    // The finalize flag writes the closing chunk, without which the file would be incomplete.
    if (const int error =
            spng_encode_image(context.get(), rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
        error != 0) {
        return std::unexpected(spng_error(error));
    }
    std::size_t size = 0;
    int error = 0;
    void* bytes = spng_get_png_buffer(context.get(), &size, &error);
    if (bytes == nullptr) {
        return std::unexpected(spng_error(error));
    }
    // Ownership of the buffer passes to the caller, so it is freed here after the copy, even if
    // allocating the vector throws.
    const std::unique_ptr<void, decltype(&std::free)> owned(bytes, &std::free);
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    return std::vector<std::uint8_t>(first, first + size);
}

std::expected<RgbaPixels, std::string> decode_png(std::span<const std::uint8_t> png) {
    const ContextPtr context(spng_ctx_new(0));
    if (!context) {
        return std::unexpected(std::string("out of memory"));
    }
    // The context refers to these bytes without copying them, so they must stay valid until
    // decoding is done.
    if (const int error = spng_set_png_buffer(context.get(), png.data(), png.size()); error != 0) {
        return std::unexpected(spng_error(error));
    }
    spng_ihdr header{};
    if (const int error = spng_get_ihdr(context.get(), &header); error != 0) {
        return std::unexpected(spng_error(error));
    }
    std::size_t size = 0;
    // Asks for the size in the output format, not the stored one: a greyscale picture of 10x10
    // also needs 10 * 10 * 4 = 400 bytes.
    if (const int error = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size); error != 0) {
        return std::unexpected(spng_error(error));
    }
    RgbaPixels out{header.width, header.height, std::vector<std::uint8_t>(size)};
    // The format must be the one the size was computed for, or the buffer would not match.
    if (const int error = spng_decode_image(context.get(), out.data.data(), size, SPNG_FMT_RGBA8, 0);
        error != 0) {
        return std::unexpected(spng_error(error));
    }
    return out;
}

}  // namespace tarvik::core
