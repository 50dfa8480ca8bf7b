// Textures, render textures, PNG/JPEG and shader globals of the renderer.
#include <gtest/gtest.h>

#include "engine/assets/asset.h"
#include "engine/assets/material.h"
#include "engine/device.h"
#include "engine/render/jpeg.h"

using namespace engine;

// Builds small textures, render textures and shaders and reads their state back through public
// getters. The texture tests go from raw bytes and pixel writes to encoding and decoding, and
// several check that a refused call leaves the earlier contents alone. The pool of temporary
// render textures and the shader globals are static state shared across the program, so the two
// tests that use them clear it at both their start and their end. No player is needed here.
TEST(Texture, RawLoadsAreSizeCheckedAndConvertFormats) {
    struct Case {
        TextureFormat format;
        std::vector<uint8_t> bytes;
        Color32 expect;
    } cases[] = {
        {TextureFormat::RGBA32, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {TextureFormat::ARGB32, {4, 1, 2, 3}, {1, 2, 3, 4}},
        {TextureFormat::RGB24, {9, 8, 7}, {9, 8, 7, 255}},
        {TextureFormat::Alpha8, {77}, {255, 255, 255, 77}},
        {TextureFormat::RGB565, {0x1F, 0xF8}, {255, 0, 255, 255}},  // 0xF81F: red and blue full
    };
    // ARGB32 stores alpha first, so bytes 4, 1, 2, 3 read back as colour 1, 2, 3 with alpha 4.
    // Channels a format lacks are filled with 255: RGB24 becomes opaque and Alpha8 becomes white.
    // RGB565 takes its low byte first.
    for (auto& c : cases) {
        Texture2D t("t", 1, 1, c.format, false);
        ASSERT_TRUE(t.LoadRawTextureData(c.bytes.data(), c.bytes.size())) << TextureFormatName(c.format);
        EXPECT_EQ(t.GetPixel32(0, 0), c.expect) << TextureFormatName(c.format);
        // One byte short or long: refused, pixels untouched.
        std::vector<uint8_t> shorter(c.bytes.begin(), c.bytes.end() - 1), longer = c.bytes;
        longer.push_back(0);
        EXPECT_FALSE(t.LoadRawTextureData(shorter.data(), shorter.size()));
        EXPECT_FALSE(t.LoadRawTextureData(longer.data(), longer.size()));
        EXPECT_FALSE(t.LoadRawTextureData(nullptr, 0));
        EXPECT_EQ(t.GetPixel32(0, 0), c.expect);
    }
}

TEST(Texture, ApplyCountsUploadsAndBumpsTheVersion) {
    Texture2D t("t", 4, 4, TextureFormat::RGBA32, false);
    EXPECT_EQ(t.uploadCount(), 0);
    // Writing a pixel changes only the readable copy; the upload counter moves on Apply alone.
    t.SetPixel32(1, 1, {9, 9, 9, 9});
    EXPECT_EQ(t.uploadCount(), 0);
    t.Apply(false);
    // The second argument gives up the readable copy, so isReadable is false afterwards. It still
    // counts as an upload and raises the version to 2.
    t.Apply(false, true);
    EXPECT_EQ(t.uploadCount(), 2);
    EXPECT_EQ(t.version(), 2u);
    EXPECT_FALSE(t.isReadable());
}

TEST(Texture, BlockWritesMustFit) {
    Texture2D t("t", 4, 3, TextureFormat::RGBA32, false);
    std::vector<Color32> block(4, Color32{1, 2, 3, 4});
    // Columns 2 to 3 and rows 1 to 2 end exactly at the far corner of a 4 x 3 texture, the last
    // position where a 2 x 2 block fits.
    EXPECT_TRUE(t.SetPixels32(2, 1, 2, 2, block.data(), block.size()));
    EXPECT_EQ(t.GetPixel32(3, 2), (Color32{1, 2, 3, 4}));
    EXPECT_EQ(t.GetPixel32(1, 1), (Color32{0, 0, 0, 0}));
    EXPECT_FALSE(t.SetPixels32(3, 1, 2, 2, block.data(), block.size()));   // past the right edge
    EXPECT_FALSE(t.SetPixels32(0, 0, 2, 2, block.data(), 3));              // too few colours
    EXPECT_FALSE(t.SetPixels32(-1, 0, 2, 2, block.data(), block.size()));  // negative
    // A whole-texture write needs 4 x 3 = 12 colours, so 11 is one short.
    EXPECT_FALSE(t.SetPixels32(std::vector<Color32>(11)));
}

TEST(Texture, SizesAreClampedToTheDevice) {
    // Zero and negative sizes both become 1 instead of failing.
    Texture2D zero("z", 0, -5, TextureFormat::RGBA32, false);
    EXPECT_EQ(zero.width(), 1);
    EXPECT_EQ(zero.height(), 1);
    Texture2D huge("h", 1 << 20, 2, TextureFormat::RGBA32, false);
    EXPECT_EQ(huge.width(), SystemInfo::Get().maxTextureSize);
}

TEST(Texture, PngAndJpegRoundTrip) {
    Texture2D t("t", 16, 8, TextureFormat::RGBA32, false);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            t.SetPixel32(x, y, {static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 32), 128, 255});
    // Starts at 1 x 1, so LoadImage has to take its size from the encoded data.
    Texture2D p("p", 1, 1);
    ASSERT_TRUE(p.LoadImage(t.EncodeToPNG()));
    // PNG is lossless, hence exact equality; the JPEG below gets a tolerance of 24 per channel.
    EXPECT_EQ(p.pixels(), t.pixels());
    std::string jpg = t.EncodeToJPG(95);
    ASSERT_TRUE(IsJpeg(jpg));
    Texture2D j("j", 1, 1);
    ASSERT_TRUE(j.LoadImage(jpg));
    ASSERT_EQ(j.width(), 16);
    ASSERT_EQ(j.height(), 8);
    for (int i = 0; i < 16 * 8 * 4; ++i) EXPECT_NEAR(j.pixels()[i], t.pixels()[i], 24) << i;
    // The JPEG signature is there, so this has to fail while decoding, unlike the plain text after
    // it, which matches no format.
    EXPECT_FALSE(j.LoadImage(std::string("\xFF\xD8\xFF garbage", 11)));
    EXPECT_FALSE(j.LoadImage("not an image"));
    EXPECT_EQ(j.width(), 16);  // a failed load keeps the texture
}

TEST(RenderTexture, TemporariesAreReusedBySizeDepthAndFormat) {
    RenderTexture::ClearTemporaryPool();
    auto a = RenderTexture::GetTemporary(32, 16, 24);
    RenderTexture::ReleaseTemporary(a);
    RenderTexture::ReleaseTemporary(a);  // twice: pooled once
    EXPECT_EQ(RenderTexture::TemporaryFreeCount(), 1u);
    EXPECT_NE(RenderTexture::GetTemporary(32, 16, 0), a) << "other depth: a new one";
    // The miss on depth 0 must leave the pooled one in place for a matching request.
    EXPECT_EQ(RenderTexture::GetTemporary(32, 16, 24), a);
    auto b = RenderTexture::GetTemporary(32, 16, 24, RenderTextureFormat::RGB565);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->format(), "RGB565");
    EXPECT_EQ(b->formatTag(), RenderTextureFormat::RGB565);
    RenderTexture::ClearTemporaryPool();
}

TEST(RenderTexture, PixelStoreIsCreatedOnceAndFixesTheSize) {
    RenderTexture rt(8, 4, 24, RenderTextureFormat::ARGB32);
    EXPECT_FALSE(rt.IsCreated());
    EXPECT_TRUE(rt.SetSize(6, 4));
    // Once the 6 x 4 x 4 = 96 bytes exist the size is fixed, so the next SetSize is refused.
    EXPECT_EQ(rt.pixels().size(), 6u * 4 * 4);
    EXPECT_FALSE(rt.SetSize(2, 2));
    // Unlike Texture2D, a zero width is not raised to 1 here: Create fails.
    RenderTexture bad(0, 4, 24, RenderTextureFormat::ARGB32);
    EXPECT_FALSE(bad.Create());
}

TEST(Shader, FindGlobalsAndKeywords) {
    Shader::ResetGlobals();
    EXPECT_NE(Shader::Find("UI/Default"), nullptr);
    EXPECT_EQ(Shader::Find("UI/Default"), Shader::Find("UI/Default"));
    EXPECT_EQ(Shader::Find("No/Such"), nullptr);
    auto own = std::make_shared<Shader>("Custom/LinearColor", "");
    Shader::Register(own);
    EXPECT_EQ(Shader::Find("Custom/LinearColor"), own);
    Shader::SetGlobalVectorArray("arr", {{1, 2, 3, 4}});
    EXPECT_EQ(Shader::GetGlobalVectorArray("arr").at(0), (Vector4{1, 2, 3, 4}));
    Shader::EnableKeyword("K");
    EXPECT_TRUE(Shader::IsKeywordEnabled("K"));
    Shader::DisableKeyword("K");
    EXPECT_FALSE(Shader::IsKeywordEnabled("K"));
    Material m(Shader::Find("UI/Default"));
    EXPECT_EQ(m.EffectiveRenderQueue(), 3000);
    Material d(Shader::Find("Standard"));
    EXPECT_EQ(d.EffectiveRenderQueue(), 2000);
    // A queue set on the material wins over the 2000 its shader gives, and the copy must carry it
    // along.
    d.renderQueue = 2450;
    auto copy = Material::CopyOf(d, "copy");
    EXPECT_EQ(copy->EffectiveRenderQueue(), 2450);
    Shader::ResetGlobals();
}
