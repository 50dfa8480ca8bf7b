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

// Raw text or bytes ("TextAsset" of scripts, configuration, tables).
class TextAsset : public Asset {
    ENGINE_OBJECT(TextAsset)
  public:
    TextAsset(std::string name, std::string bytes) : Asset(std::move(name)), bytes_(std::move(bytes)) {}
    const std::string& text() const { return bytes_; }
    const std::string& bytes() const { return bytes_; }
    size_t PayloadSize() const override { return bytes_.size(); }

  protected:
    void ReleaseData() override { std::string().swap(bytes_); }

  private:
    std::string bytes_;
};

class Texture : public Asset {
    ENGINE_OBJECT(Texture)
  public:
    using Asset::Asset;
    int width() const { return width_; }
    int height() const { return height_; }

  protected:
    int width_ = 0, height_ = 0;
};

// A texture as an RGBA buffer, 8 bits per channel, rows top to bottom.
class Texture2D : public Texture {
    ENGINE_OBJECT(Texture2D)
  public:
    Texture2D(std::string name, int width, int height);
    Texture2D(std::string name, int width, int height, std::vector<uint8_t> rgba);
    const std::vector<uint8_t>& pixels() const { return rgba_; }
    std::vector<uint8_t>& mutablePixels() { return rgba_; }
    Color32 GetPixel32(int x, int y) const;
    void SetPixel32(int x, int y, Color32 c);
    // PNG file bytes of the current pixels.
    std::string EncodeToPNG() const;
    // Replaces size and pixels from PNG bytes; false when they do not decode.
    bool LoadImage(const std::string& png);
    size_t PayloadSize() const override { return rgba_.size(); }

  protected:
    void ReleaseData() override { std::vector<uint8_t>().swap(rgba_); }

  private:
    std::vector<uint8_t> rgba_;
};

// Description of a render target; the pixels are created on first use.
class RenderTexture : public Texture {
    ENGINE_OBJECT(RenderTexture)
  public:
    RenderTexture(std::string name, int width, int height, int depth = 24, std::string format = "ARGB32");
    int depth() const { return depth_; }
    const std::string& format() const { return format_; }
    bool useMipMap = false;
    int antiAliasing = 1;

  private:
    int depth_;
    std::string format_;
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

class Shader : public Asset {
    ENGINE_OBJECT(Shader)
  public:
    Shader(std::string name, std::string source) : Asset(std::move(name)), source_(std::move(source)) {}
    const std::string& source() const { return source_; }
    size_t PayloadSize() const override { return source_.size(); }

  protected:
    void ReleaseData() override { std::string().swap(source_); }

  private:
    std::string source_;
};

// TrueType/OpenType font file bytes.
class Font : public Asset {
    ENGINE_OBJECT(Font)
  public:
    Font(std::string name, std::string bytes) : Asset(std::move(name)), bytes_(std::move(bytes)) {}
    const std::string& bytes() const { return bytes_; }
    size_t PayloadSize() const override { return bytes_.size(); }

  protected:
    void ReleaseData() override { std::string().swap(bytes_); }

  private:
    std::string bytes_;
};

// Encoded video file bytes (the player does not decode video).
class VideoClip : public Asset {
    ENGINE_OBJECT(VideoClip)
  public:
    VideoClip(std::string name, std::string bytes, std::string originalPath)
        : Asset(std::move(name)), bytes_(std::move(bytes)), originalPath_(std::move(originalPath)) {}
    const std::string& bytes() const { return bytes_; }
    const std::string& originalPath() const { return originalPath_; }
    size_t PayloadSize() const override { return bytes_.size(); }

  protected:
    void ReleaseData() override { std::string().swap(bytes_); }

  private:
    std::string bytes_;
    std::string originalPath_;
};

}  // namespace engine
