/*
 * Converts between PNG bytes in memory and RGBA pixels through libpng's simplified API, where one
 * png_image carries the state from call to call. Decoding reads the header, checks the dimensions,
 * then reads the pixels; encoding runs the writer twice, first to learn the size and then to fill
 * the buffer.
 */
#include "engine/assets/png.h"

#include <png.h>

#include <cstring>

namespace engine {

bool DecodePng(std::string_view png, int* width, int* height, std::vector<uint8_t>* rgba,
               std::string* error) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    auto fail = [&](const char* why) {
        if (error) *error = img.warning_or_error ? img.message : why;
        png_image_free(&img);
        return false;
    };
    if (!png_image_begin_read_from_memory(&img, png.data(), png.size())) return fail("not a PNG image");
    // Must come before the allocation below, which takes width * height * 4 bytes: 1 GiB at 16384
    // a side.
    if (img.width == 0 || img.height == 0 || img.width > kMaxImageSide || img.height > kMaxImageSide)
        return fail("image size out of range");
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return fail("corrupt PNG data");
    *width = static_cast<int>(img.width);
    *height = static_cast<int>(img.height);
    *rgba = std::move(out);
    png_image_free(&img);
    return true;
}

std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    // libpng is given no buffer length, so it is checked here: 2 by 3 pixels need exactly 24
    // bytes.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return {};
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

}  // namespace engine
