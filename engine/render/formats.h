// Texture and render-target format tags, sampling modes and their names.
//
// Pixels are always stored as 8-bit RGBA with the first row on top; a
// format is the tag a texture reports and the layout its raw loads accept.
#pragma once

#include <cstddef>
#include <string>

namespace engine {

enum class TextureFormat { Alpha8 = 1, ARGB4444 = 2, RGB24 = 3, RGBA32 = 4, ARGB32 = 5, RGB565 = 7, R8 = 63 };

enum class RenderTextureFormat {
    ARGB32 = 0,
    Depth = 1,
    ARGBHalf = 2,
    RGB565 = 4,
    ARGB4444 = 5,
    ARGB1555 = 6,
    Default = 7,
    DefaultHDR = 9,
    ARGBFloat = 11,
    R8 = 16,
    BGRA32 = 20,
    RGB111110Float = 22,
};

enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 };

// Bytes per pixel of a raw load in that format (0: not loadable raw).
size_t BytesPerPixel(TextureFormat f);
const char* TextureFormatName(TextureFormat f);
const char* RenderTextureFormatName(RenderTextureFormat f);
// ARGB32 for unknown names.
RenderTextureFormat ParseRenderTextureFormat(const std::string& name);

}  // namespace engine
