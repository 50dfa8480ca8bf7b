// Assets: engine objects loaded from bundles or the built-in resources.
//
// Assets are held by std::shared_ptr. Destroying one (Object::Destroy,
// Resources::UnloadAsset, AssetBundle::Unload(true)) frees its payload and
// makes it read as destroyed; holders keep a valid, empty object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/render/formats.h"

namespace engine {

class Asset : public Object {
    ENGINE_OBJECT(Asset)
  public:
    using Object::Object;
    // Bytes the payload holds (memory accounting of the loaders and tests).
    virtual size_t PayloadSize() const { return 0; }

  protected:
    bool OnDestroyRequested() override;
    // Frees the payload; called once when the asset is destroyed.
    virtual void ReleaseData() {}
};

using AssetPtr = std::shared_ptr<Asset>;

// True when an object of `assetType` satisfies a request for `requested`.
// Besides inheritance, a request for GameObject is answered by templates.
bool AssetMatchesType(const TypeInfo& assetType, const TypeInfo& requested);

// The kinds whose payload is their file's bytes as they are (TextAsset,
// Font, VideoClip): the bytes, their accounting and their release. Not a
// type of its own: the kinds' type descriptors name Asset as their base.
class ByteAsset : public Asset {
  public:
    const std::string& bytes() const { return bytes_; }
    size_t PayloadSize() const override { return bytes_.size(); }

  protected:
    ByteAsset(std::string name, std::string bytes) : Asset(std::move(name)), bytes_(std::move(bytes)) {}
    void ReleaseData() override { std::string().swap(bytes_); }

  private:
    std::string bytes_;
};

// Raw text or bytes ("TextAsset" of scripts, configuration, tables).
class TextAsset : public ByteAsset {
    ENGINE_OBJECT(TextAsset)
  public:
    TextAsset(std::string name, std::string bytes) : ByteAsset(std::move(name), std::move(bytes)) {}
    const std::string& text() const { return bytes(); }
};

class Texture : public Asset {
    ENGINE_OBJECT(Texture)
  public:
    using Asset::Asset;
    int width() const { return width_; }
    int height() const { return height_; }
    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Clamp;
    // The RGBA store the renderer samples (null when there is none yet).
    virtual const std::vector<uint8_t>* PixelStore() const { return nullptr; }
    // The same pixels with colour multiplied by alpha, when the texture
    // keeps such a copy (the rasteriser's fast blend reads it).
    virtual const std::vector<uint8_t>* PremultipliedStore() const { return nullptr; }

  protected:
    int width_ = 0, height_ = 0;
};

class RenderTexture;

// A texture as an RGBA buffer, 8 bits per channel, rows top to bottom.
//
// The software renderer samples this one store. `Apply` is the upload: it
// counts uploads and bumps the version, which caches of derived data watch.
class Texture2D : public Texture {
    ENGINE_OBJECT(Texture2D)
  public:
    Texture2D(std::string name, int width, int height);
    Texture2D(std::string name, int width, int height, std::vector<uint8_t> rgba);
    // Sizes below 1 become 1, above the device's maximum the maximum.
    Texture2D(std::string name, int width, int height, TextureFormat format, bool mipChain,
              bool linear = false);
    const std::vector<uint8_t>& pixels() const { return rgba_; }
    // Writes through the returned buffer must be done before the next
    // render: the premultiplied copy is rebuilt on the first render after
    // this call (and after every other write of this class).
    std::vector<uint8_t>& mutablePixels() {
        premulDirty_ = true;
        return rgba_;
    }
    const std::vector<uint8_t>* PixelStore() const override { return &rgba_; }
    const std::vector<uint8_t>* PremultipliedStore() const override;
    TextureFormat format() const { return format_; }
    bool mipmap() const { return mipmap_; }
    bool linear() const { return linear_; }
    bool isReadable() const { return readable_; }
    Color32 GetPixel32(int x, int y) const;
    void SetPixel32(int x, int y, Color32 c);
    // Whole texture, first row first.
    std::vector<Color32> GetPixels32() const;
    // false (nothing written) when the count is not width x height.
    bool SetPixels32(const std::vector<Color32>& colors);
    // A block at (x, y); false (nothing written) when it does not fit.
    bool SetPixels32(int x, int y, int blockWidth, int blockHeight, const Color32* colors, size_t count);
    // Raw bytes in the texture's format; false (nothing written) unless the
    // size is exactly width x height x bytes per pixel.
    bool LoadRawTextureData(const uint8_t* data, size_t size);
    void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
    int uploadCount() const { return uploads_; }
    uint64_t version() const { return version_; }
    // Reads `source` (pixels, origin bottom left) of the active render
    // target into this texture at (destX, destY) (origin bottom left);
    // the part outside either image is skipped.
    void ReadPixels(Rect source, int destX, int destY);
    bool Reinitialize(int width, int height);
    // PNG / JPEG file bytes of the current pixels (empty on failure).
    std::string EncodeToPNG() const;
    std::string EncodeToJPG(int quality = 75) const;
    // Replaces size and pixels from PNG or JPEG bytes; false when they do not decode.
    bool LoadImage(const std::string& bytes);
    size_t PayloadSize() const override { return rgba_.size(); }

  protected:
    void ReleaseData() override {
        std::vector<uint8_t>().swap(rgba_);
        std::vector<uint8_t>().swap(premul_);
        premulDirty_ = true;
    }

  private:
    std::vector<uint8_t> rgba_;
    mutable std::vector<uint8_t> premul_;
    mutable bool premulDirty_ = true;
    TextureFormat format_ = TextureFormat::RGBA32;
    bool mipmap_ = false, linear_ = false, readable_ = true;
    int uploads_ = 0;
    uint64_t version_ = 0;
};

// A render target with a real pixel store, created on first use.
class RenderTexture : public Texture {
    ENGINE_OBJECT(RenderTexture)
  public:
    RenderTexture(std::string name, int width, int height, int depth = 24, std::string format = "ARGB32");
    RenderTexture(int width, int height, int depth, RenderTextureFormat format);
    int depth() const { return depth_; }
    void SetDepth(int d) { depth_ = d; }
    const std::string& format() const { return format_; }
    RenderTextureFormat formatTag() const { return tag_; }
    void SetFormat(RenderTextureFormat f);
    // Sizes are fixed once created.
    bool SetSize(int width, int height);
    bool useMipMap = false;
    int antiAliasing = 1;
    bool allowHDR = false;

    bool Create();
    bool IsCreated() const { return !rgba_.empty(); }
    void Release() { std::vector<uint8_t>().swap(rgba_); }
    std::vector<uint8_t>& pixels() {
        Create();
        return rgba_;
    }
    const std::vector<uint8_t>* PixelStore() const override { return rgba_.empty() ? nullptr : &rgba_; }
    size_t PayloadSize() const override { return rgba_.size(); }

    // The target ReadPixels reads from (null: the screen image).
    static inline std::shared_ptr<RenderTexture> active;
    // Pooled targets: a released one of the same size, depth and format is
    // handed out again before a new one is made.
    static std::shared_ptr<RenderTexture> GetTemporary(
        int width, int height, int depth = 0, RenderTextureFormat format = RenderTextureFormat::ARGB32);
    static void ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt);
    static size_t TemporaryFreeCount();
    static void ClearTemporaryPool();

  protected:
    void ReleaseData() override { Release(); }

  private:
    int depth_;
    std::string format_;
    RenderTextureFormat tag_;
    std::vector<uint8_t> rgba_;
};

// A cube map: six square faces (only their size and identity matter to the
// software renderer, which does not sample environments).
class Cubemap : public Texture {
    ENGINE_OBJECT(Cubemap)
  public:
    Cubemap(std::string name, int size) : Texture(std::move(name)) { width_ = height_ = size; }
};

// A rectangle of a texture. The rectangle is in pixels with its origin at the
// bottom left, as the UI toolkit expects; pivot is relative to the rectangle.
class Sprite : public Asset {
    ENGINE_OBJECT(Sprite)
  public:
    Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f},
           Vector4 border = {}, float pixelsPerUnit = 100.0f);
    const std::shared_ptr<Texture2D>& texture() const { return texture_; }
    Rect rect() const { return rect_; }
    Vector2 pivot() const { return pivot_; }
    Vector4 border() const { return border_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    void SetTexture(std::shared_ptr<Texture2D> t) { texture_ = std::move(t); }

  protected:
    void ReleaseData() override { texture_.reset(); }

  private:
    std::shared_ptr<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_;
    Vector4 border_;
    float pixelsPerUnit_;
};

// A UI atlas: one texture and the named sprites cut from it.
class UIAtlas : public Asset {
    ENGINE_OBJECT(UIAtlas)
  public:
    using Asset::Asset;
    std::shared_ptr<Texture2D> texture;
    std::vector<std::shared_ptr<Sprite>> sprites;
    // The sprite of that name (exact), or null.
    std::shared_ptr<Sprite> GetSprite(const std::string& spriteName) const;

  protected:
    void ReleaseData() override {
        texture.reset();
        sprites.clear();
    }
};

// A shader is a name and a set of parameters; the software renderer picks a
// built-in kernel by the name (see engine/render/kernels.h).
class Shader : public Asset {
    ENGINE_OBJECT(Shader)
  public:
    Shader(std::string name, std::string source) : Asset(std::move(name)), source_(std::move(source)) {}
    const std::string& source() const { return source_; }
    size_t PayloadSize() const override { return source_.size(); }
    bool isSupported = true;
    // Queue of materials that do not set their own.
    int renderQueue() const;

    // A built-in or registered shader by name, or null.
    static std::shared_ptr<Shader> Find(const std::string& name);
    // Makes a loaded shader findable by its name (the last one wins).
    static void Register(const std::shared_ptr<Shader>& shader);

    // Shader globals and keywords shared by every material.
    static void SetGlobalFloat(const std::string& name, float v);
    static float GetGlobalFloat(const std::string& name);
    static void SetGlobalVector(const std::string& name, Vector4 v);
    static Vector4 GetGlobalVector(const std::string& name);
    static void SetGlobalColor(const std::string& name, Color c);
    static Color GetGlobalColor(const std::string& name);
    static void SetGlobalVectorArray(const std::string& name, const std::vector<Vector4>& v);
    static std::vector<Vector4> GetGlobalVectorArray(const std::string& name);
    static void SetGlobalTexture(const std::string& name, std::shared_ptr<Texture> t);
    static std::shared_ptr<Texture> GetGlobalTexture(const std::string& name);
    static void EnableKeyword(const std::string& k);
    static void DisableKeyword(const std::string& k);
    static bool IsKeywordEnabled(const std::string& k);
    // Drops every global and keyword (between tests and on restart).
    static void ResetGlobals();

  protected:
    void ReleaseData() override { std::string().swap(source_); }

  private:
    std::string source_;
};

// TrueType/OpenType font file bytes.
class Font : public ByteAsset {
    ENGINE_OBJECT(Font)
  public:
    Font(std::string name, std::string bytes) : ByteAsset(std::move(name), std::move(bytes)) {}
};

// Encoded video file bytes (the player does not decode video).
class VideoClip : public ByteAsset {
    ENGINE_OBJECT(VideoClip)
  public:
    VideoClip(std::string name, std::string bytes, std::string originalPath)
        : ByteAsset(std::move(name), std::move(bytes)), originalPath_(std::move(originalPath)) {}
    const std::string& originalPath() const { return originalPath_; }

  private:
    std::string originalPath_;
};

}  // namespace engine
