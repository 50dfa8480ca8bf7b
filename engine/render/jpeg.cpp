/*
 * Converts between JPEG bytes and tightly packed RGBA buffers, opening a fresh TurboJPEG handle
 * for each call. Decoding checks the signature, then the header, then the pixels, and writes the
 * caller's outputs once all three have succeeded. Encoding reports failure as an empty string.
 */
#include "engine/render/jpeg.h"

#include <turbojpeg.h>

#include "engine/assets/png.h"

namespace engine {

bool IsJpeg(std::string_view b) {
    // The casts matter where char is signed: 0xFF would otherwise compare as -1.
    return b.size() > 3 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xD8 &&
           static_cast<uint8_t>(b[2]) == 0xFF;
}

bool DecodeJpeg(std::string_view jpeg, int* width, int* height, std::vector<uint8_t>* rgba,
                std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (!IsJpeg(jpeg)) return fail("not a JPEG image");
    tjhandle h = tjInitDecompress();
    if (!h) return fail("no JPEG decoder");
    int w = 0, hh = 0, sub = 0, cs = 0;
    auto* src = reinterpret_cast<const unsigned char*>(jpeg.data());
    auto len = static_cast<unsigned long>(jpeg.size());
    bool ok = tjDecompressHeader3(h, src, len, &w, &hh, &sub, &cs) == 0;
    // The size is checked before the buffer is allocated, so a header claiming huge sides costs no
    // memory.
    if (!ok || w <= 0 || hh <= 0 || w > kMaxImageSide || hh > kMaxImageSide) {
        tjDestroy(h);
        return fail(ok ? "image size out of range" : "corrupt JPEG header");
    }
    std::vector<uint8_t> out(static_cast<size_t>(w) * hh * 4);
    ok = tjDecompress2(h, src, len, out.data(), w, 0, hh, TJPF_RGBA, TJFLAG_ACCURATEDCT) == 0;
    tjDestroy(h);
    if (!ok) return fail("corrupt JPEG data");
    *width = w, *height = hh, *rgba = std::move(out);
    return true;
}

std::string EncodeJpeg(int width, int height, const std::vector<uint8_t>& rgba, int quality) {
    // A 2 x 3 image needs exactly 24 bytes.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return {};
    tjhandle h = tjInitCompress();
    if (!h) return {};
    // Left null so that TurboJPEG allocates the output itself, which is why tjFree releases it.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    int q = quality < 1 ? 1 : quality > 100 ? 100 : quality;
    bool ok = tjCompress2(h, rgba.data(), width, 0, height, TJPF_RGBA, &buf, &size, TJSAMP_420, q,
                          TJFLAG_ACCURATEDCT) == 0;
    std::string out = ok ? std::string(reinterpret_cast<char*>(buf), size) : std::string();
    tjFree(buf);
    tjDestroy(h);
    return out;
}

}  // namespace engine
