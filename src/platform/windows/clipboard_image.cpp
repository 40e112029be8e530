/*
 * Copies the clipboard's bitmap into 8-bit RGBA pixels. The reader checks for a bitmap, opens the
 * clipboard, locks the data and passes bytes and size to the converter, which checks the header
 * and length before copying a pixel. Two scope guards undo the open and the lock on each return
 * path. An absent picture gives an empty optional; a failed open or lock, or a bitmap it cannot
 * convert, gives an error text.
 */
#include "platform/windows/clipboard_image.hpp"

#include <cstdint>
#include <cstring>

#include "platform/windows/wide.hpp"

namespace tarvik::platform {
namespace {

struct ClipboardOpen {
    bool open;
    explicit ClipboardOpen(HWND owner) : open(OpenClipboard(owner) != FALSE) {}
    ~ClipboardOpen() {
        if (open) {
            CloseClipboard();
        }
    }
};

struct GlobalLock {
    HGLOBAL memory;
    const std::uint8_t* bytes;
    explicit GlobalLock(HGLOBAL handle)
        : memory(handle), bytes(static_cast<const std::uint8_t*>(::GlobalLock(handle))) {}
    ~GlobalLock() {
        if (bytes != nullptr) {
            GlobalUnlock(memory);
        }
    }
};

// 24- and 32-bit bitmaps, bottom-up or top-down, as the system converts any picture on the clipboard to
// CF_DIB; a 32-bit one with BI_RGB carries no alpha, so it is opaque.
ClipboardImage convert(const std::uint8_t* bytes, SIZE_T size) {
    if (size < sizeof(BITMAPINFOHEADER)) {
        return std::unexpected("clipboard picture: truncated header");
    }
    // Copied out rather than cast, so the bytes need no particular alignment.
    BITMAPINFOHEADER header{};
    std::memcpy(&header, bytes, sizeof(header));
    const std::size_t bits = header.biBitCount;
    if ((bits != 24 && bits != 32) ||
        (header.biCompression != BI_RGB && header.biCompression != BI_BITFIELDS) || header.biWidth <= 0 ||
        header.biHeight == 0) {
        return std::unexpected("clipboard picture: unsupported bitmap format");
    }
    // Pixels start after the header, the three colour masks BI_BITFIELDS adds, and the colour
    // table.
    std::size_t offset = header.biSize + (header.biCompression == BI_BITFIELDS ? 3 * sizeof(DWORD) : 0) +
                         header.biClrUsed * sizeof(RGBQUAD);
    const auto width = static_cast<std::uint32_t>(header.biWidth);
    const bool bottom_up = header.biHeight > 0;
    const auto height = static_cast<std::uint32_t>(bottom_up ? header.biHeight : -header.biHeight);
    // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32
    // = 3 words, so 12 bytes for 9 of colour.
    const std::size_t stride = ((std::size_t{width} * bits + 31) / 32) * 4;
    if (size < offset + stride * height) {
        return std::unexpected("clipboard picture: truncated pixels");
    }
    core::RgbaPixels pixels{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t row = 0; row < height; ++row) {
        // A positive height means the last row is stored first: with height 3, output row 0 reads
        // stored row 2.
        const std::uint8_t* source = bytes + offset + stride * (bottom_up ? height - 1 - row : row);
        std::uint8_t* target = pixels.data.data() + std::size_t{row} * width * 4;
        for (std::uint32_t column = 0; column < width; ++column) {
            const std::uint8_t* pixel = source + std::size_t{column} * (bits / 8);
            // The source order is blue, green, red.
            target[column * 4 + 0] = pixel[2];
            target[column * 4 + 1] = pixel[1];
            target[column * 4 + 2] = pixel[0];
            target[column * 4 + 3] = 0xFF;
        }
    }
    return std::optional<core::RgbaPixels>(std::move(pixels));
}

}  // namespace

ClipboardImage read_clipboard_dib(HWND owner) {
    if (IsClipboardFormatAvailable(CF_DIB) == FALSE) {
        return std::optional<core::RgbaPixels>();
    }
    ClipboardOpen clipboard(owner);
    if (!clipboard.open) {
        return std::unexpected("clipboard: " + system_error_text(GetLastError()));
    }
    HANDLE data = GetClipboardData(CF_DIB);
    if (data == nullptr) {
        return std::optional<core::RgbaPixels>();
    }
    // Declared after the clipboard guard, so it is destroyed first: the memory is unlocked before
    // the clipboard closes. The clipboard keeps ownership of the handle, so it is not freed here.
    GlobalLock locked(data);
    if (locked.bytes == nullptr) {
        return std::unexpected("clipboard: " + system_error_text(GetLastError()));
    }
    return convert(locked.bytes, GlobalSize(data));
}

}  // namespace tarvik::platform
