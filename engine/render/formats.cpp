/*
 * Maps texture and render-target formats to their pixel sizes and names, and render-target names
 * back to formats. The lookups are stateless and answer unknown input with a fallback value
 * instead of an error.
 */
#include "engine/render/formats.h"

#include <utility>

namespace engine {

// Multiply by width and height for the size of a raw load: 64 by 64 in RGB24 takes 12288 bytes.
// Zero marks a value outside the enum.
size_t BytesPerPixel(TextureFormat f) {
    switch (f) {
        case TextureFormat::Alpha8:
        case TextureFormat::R8:
            return 1;
        case TextureFormat::ARGB4444:
        case TextureFormat::RGB565:
            return 2;
        case TextureFormat::RGB24:
            return 3;
        case TextureFormat::RGBA32:
        case TextureFormat::ARGB32:
            return 4;
    }
    return 0;
}

const char* TextureFormatName(TextureFormat f) {
    switch (f) {
        case TextureFormat::Alpha8:
            return "Alpha8";
        case TextureFormat::ARGB4444:
            return "ARGB4444";
        case TextureFormat::RGB24:
            return "RGB24";
        case TextureFormat::RGBA32:
            return "RGBA32";
        case TextureFormat::ARGB32:
            return "ARGB32";
        case TextureFormat::RGB565:
            return "RGB565";
        case TextureFormat::R8:
            return "R8";
    }
    return "RGBA32";
}

namespace {
// Serves both directions of the lookup. Values and names must each stay unique, or a format would
// not survive being written and parsed again.
constexpr std::pair<RenderTextureFormat, const char*> kRtNames[] = {
    {RenderTextureFormat::ARGB32, "ARGB32"},       {RenderTextureFormat::Depth, "Depth"},
    {RenderTextureFormat::ARGBHalf, "ARGBHalf"},   {RenderTextureFormat::RGB565, "RGB565"},
    {RenderTextureFormat::ARGB4444, "ARGB4444"},   {RenderTextureFormat::ARGB1555, "ARGB1555"},
    {RenderTextureFormat::Default, "Default"},     {RenderTextureFormat::DefaultHDR, "DefaultHDR"},
    {RenderTextureFormat::ARGBFloat, "ARGBFloat"}, {RenderTextureFormat::R8, "R8"},
    {RenderTextureFormat::BGRA32, "BGRA32"},       {RenderTextureFormat::RGB111110Float, "RGB111110Float"},
};
}  // namespace

const char* RenderTextureFormatName(RenderTextureFormat f) {
    for (auto& [v, n] : kRtNames)
        if (v == f) return n;
    return "ARGB32";
}

RenderTextureFormat ParseRenderTextureFormat(const std::string& name) {
    // The match is exact and case-sensitive, so "argb32" is found only through the fallback below.
    for (auto& [v, n] : kRtNames)
        if (name == n) return v;
    return RenderTextureFormat::ARGB32;
}

}  // namespace engine
