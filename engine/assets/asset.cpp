/*
 * Implements the behaviour of the engine's asset kinds, chiefly pixel access, pooled render
 * targets, material lookups and animation data. Texture2D keeps one RGBA buffer as the source of
 * truth; writers such as SetPixel32 only mark the premultiplied copy stale, and PremultipliedStore
 * rebuilds it when next asked. RenderTexture allocates its buffer on demand, and released
 * temporaries wait in a pool shared by the whole process. Destroying an asset frees its payload
 * but not the object, so methods may still be called on an emptied one and many of them test for
 * that.
 */
#include "engine/assets/asset.h"

#include "engine/assets/animation_clip.h"
#include "engine/assets/material.h"
#include "engine/assets/png.h"
#include "engine/assets/template.h"
#include "engine/device.h"
#include "engine/render/graphics.h"
#include "engine/render/jpeg.h"
#include "engine/render/kernels.h"
#include "engine/scene.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace engine {

// The second argument is the base used for type queries. GameObjectTemplate descends from Asset
// and not from GameObject, which is why AssetMatchesType needs a case of its own for it.
ENGINE_DEFINE_TYPE(Asset, Object)
ENGINE_DEFINE_TYPE(TextAsset, Asset)
ENGINE_DEFINE_TYPE(Texture, Asset)
ENGINE_DEFINE_TYPE(Texture2D, Texture)
ENGINE_DEFINE_TYPE(RenderTexture, Texture)
ENGINE_DEFINE_TYPE(Cubemap, Texture)
ENGINE_DEFINE_TYPE(Sprite, Asset)
ENGINE_DEFINE_TYPE(UIAtlas, Asset)
ENGINE_DEFINE_TYPE(Shader, Asset)
ENGINE_DEFINE_TYPE(Font, Asset)
ENGINE_DEFINE_TYPE(VideoClip, Asset)
ENGINE_DEFINE_TYPE(Material, Asset)
ENGINE_DEFINE_TYPE(AnimationClip, Asset)
ENGINE_DEFINE_TYPE(RuntimeAnimatorController, Asset)
ENGINE_DEFINE_TYPE(GameObjectTemplate, Asset)

bool Asset::OnDestroyRequested() {
    MarkDestroyed();
    // A virtual call, so each kind drops what it holds: Texture2D gives up both pixel buffers,
    // Material its textures and shader.
    ReleaseData();
    return false;  // owned by its shared_ptr holders
}

bool AssetMatchesType(const TypeInfo& assetType, const TypeInfo& requested) {
    if (assetType.IsA(requested)) return true;
    // Compares descriptor addresses, so only a request for exactly GameObject is widened to
    // templates; a request for a type derived from it is not.
    return &requested == &GameObject::StaticType() && assetType.IsA(GameObjectTemplate::StaticType());
}

// Starts out as transparent black. The cast comes first so the product is computed in size_t: 3 x
// 2 gives 24 bytes. A side of zero or less gives an empty buffer, though the given sizes are still
// stored.
Texture2D::Texture2D(std::string name, int width, int height)
    : Texture2D(
          std::move(name), width, height,
          std::vector<uint8_t>(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 4)) {}

// The caller must pass width x height x 4 bytes, because the pixel accessors compute their index
// from the sizes alone. The sizes are set in the body since they are members of the base class.
Texture2D::Texture2D(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : Texture(std::move(name)), rgba_(std::move(rgba)) {
    width_ = width;
    height_ = height;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    // The test for an empty buffer matters after destruction: ReleaseData frees the pixels but
    // leaves width_ and height_ as they were.
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || rgba_.empty()) return {0, 0, 0, 0};
    // Four bytes per pixel, row by row: in a texture 4 wide, pixel (1, 2) starts at byte (2 * 4 +
    // 1) * 4 = 36.
    const uint8_t* p = &rgba_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || rgba_.empty()) return;
    // Only the premultiplied copy is marked stale. The version stays the same until Apply, so
    // caches that watch it do not see the change before then.
    premulDirty_ = true;
    uint8_t* p = &rgba_[(static_cast<size_t>(y) * width_ + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

namespace {
int ClampSide(int v) {
    int maxSide = SystemInfo::Get().maxTextureSize;
    return v < 1 ? 1 : v > maxSide ? maxSide : v;
}
}  // namespace

Texture2D::Texture2D(std::string name, int width, int height, TextureFormat format, bool mipChain,
                     bool linear)
    : Texture2D(std::move(name), ClampSide(width), ClampSide(height)) {
    // The store stays at four bytes per pixel whatever the format; format_ decides how
    // LoadRawTextureData reads its input.
    format_ = format;
    mipmap_ = mipChain;
    linear_ = linear;
}

std::vector<Color32> Texture2D::GetPixels32() const {
    std::vector<Color32> out(rgba_.size() / 4);
    // Relies on Color32 being exactly four bytes in the order r, g, b, a. SetPixels32 copies in
    // the other direction on the same terms.
    if (!out.empty()) std::memcpy(out.data(), rgba_.data(), rgba_.size());
    return out;
}

bool Texture2D::SetPixels32(const std::vector<Color32>& colors) {
    return SetPixels32(0, 0, width_, height_, colors.data(), colors.size());
}

bool Texture2D::SetPixels32(int x, int y, int bw, int bh, const Color32* colors, size_t count) {
    // Subtracts the block size rather than adding it to x, since x + bw could overflow an int.
    // With width 8 and a block 3 wide, x may be at most 5.
    if (x < 0 || y < 0 || bw < 0 || bh < 0 || x > width_ - bw || y > height_ - bh) return false;
    if (count != static_cast<size_t>(bw) * bh || rgba_.empty()) return false;
    premulDirty_ = true;
    for (int row = 0; row < bh; ++row)
        std::memcpy(&rgba_[(static_cast<size_t>(y + row) * width_ + x) * 4],
                    colors + static_cast<size_t>(row) * bw, static_cast<size_t>(bw) * 4);
    return true;
}

bool Texture2D::LoadRawTextureData(const uint8_t* data, size_t size) {
    size_t bpp = BytesPerPixel(format_);
    size_t n = static_cast<size_t>(width_) * height_;
    // All checks come before the first write. A format with no byte size is refused, and the last
    // test also catches a texture whose pixels have been released.
    if (!data || bpp == 0 || size != n * bpp || rgba_.size() != n * 4) return false;
    premulDirty_ = true;
    uint8_t* o = rgba_.data();
    switch (format_) {
        case TextureFormat::RGBA32:
            std::memcpy(o, data, size);
            break;
        case TextureFormat::ARGB32:
            for (size_t i = 0; i < n; ++i, o += 4, data += 4)
                o[0] = data[1], o[1] = data[2], o[2] = data[3], o[3] = data[0];
            break;
        case TextureFormat::RGB24:
            for (size_t i = 0; i < n; ++i, o += 4, data += 3)
                o[0] = data[0], o[1] = data[1], o[2] = data[2], o[3] = 255;
            break;
        case TextureFormat::Alpha8:
            // The colour becomes white and the byte goes into alpha, whereas R8 below puts its
            // byte into red and stays opaque.
            for (size_t i = 0; i < n; ++i, o += 4) o[0] = o[1] = o[2] = 255, o[3] = data[i];
            break;
        case TextureFormat::R8:
            for (size_t i = 0; i < n; ++i, o += 4) o[0] = data[i], o[1] = o[2] = 0, o[3] = 255;
            break;
        case TextureFormat::RGB565:
            for (size_t i = 0; i < n; ++i, o += 4, data += 2) {
                // The low byte comes first. Each field is then stretched to 0..255: 0x8410 holds
                // 16, 32, 16, which become 131, 129, 131 after integer division.
                unsigned v = data[0] | (data[1] << 8);
                o[0] = static_cast<uint8_t>(((v >> 11) & 31) * 255 / 31);
                o[1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
                o[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
                o[3] = 255;
            }
            break;
        case TextureFormat::ARGB4444:
            for (size_t i = 0; i < n; ++i, o += 4, data += 2) {
                unsigned v = data[0] | (data[1] << 8);
                // 15 * 17 is 255, so the four-bit range maps exactly onto eight bits: 0xF48C gives
                // r 68, g 136, b 204, a 255.
                o[0] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
                o[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
                o[2] = static_cast<uint8_t>((v & 15) * 17);
                o[3] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
            }
            break;
    }
    return true;
}

// Pixels are not touched here; the new version number tells caches of derived data to refresh.
// Giving up readability only clears a flag, and the buffer stays for the renderer.
void Texture2D::Apply(bool /*updateMipmaps*/, bool makeNoLongerReadable) {
    ++uploads_;
    ++version_;
    if (makeNoLongerReadable) readable_ = false;
}

void Texture2D::ReadPixels(Rect source, int destX, int destY) {
    std::shared_ptr<RenderTexture> src =
        RenderTexture::active ? RenderTexture::active : Graphics::ScreenImage();
    // Unlike PixelStore(), pixels() creates a missing store first, filled with zeros, so a target
    // not yet drawn to can be read.
    auto& sp = src->pixels();
    int sw = src->width(), sh = src->height();
    int sx0 = static_cast<int>(source.x), sy0 = static_cast<int>(source.y);
    int w = static_cast<int>(source.width), h = static_cast<int>(source.height);
    // Columns inside both images, copied a row at a time.
    int i0 = std::max({0, -sx0, -destX}), i1 = std::min({w, sw - sx0, width_ - destX});
    if (i1 <= i0) return;
    for (int j = 0; j < h; ++j) {
        int sy = sy0 + j, dy = destY + j;  // both from the bottom
        if (sy < 0 || sy >= sh || dy < 0 || dy >= height_) continue;
        // Coordinates count from the bottom but rows are stored from the top, so both sides are
        // flipped: in a source 100 high, sy 10 is stored row 89.
        std::memcpy(&rgba_[(static_cast<size_t>(height_ - 1 - dy) * width_ + destX + i0) * 4],
                    &sp[(static_cast<size_t>(sh - 1 - sy) * sw + sx0 + i0) * 4],
                    static_cast<size_t>(i1 - i0) * 4);
    }
}

// Refuses sizes out of range where the constructor taking a format clamps them. On success the old
// pixels are gone and the texture is transparent black; on failure nothing changes.
bool Texture2D::Reinitialize(int width, int height) {
    if (width < 1 || height < 1 || width > SystemInfo::Get().maxTextureSize ||
        height > SystemInfo::Get().maxTextureSize)
        return false;
    width_ = width, height_ = height;
    rgba_.assign(static_cast<size_t>(width) * height * 4, 0);
    premulDirty_ = true;
    return true;
}

// Const for its callers, yet it fills mutable members on the first call after a write. The pointer
// leads to the member itself, so a later rebuild changes what it shows.
const std::vector<uint8_t>* Texture2D::PremultipliedStore() const {
    if (premulDirty_) {
        premul_.resize(rgba_.size());
        for (size_t i = 0; i < rgba_.size(); i += 4) {
            uint32_t a = rgba_[i + 3];
            for (int c = 0; c < 3; ++c) {
                // Divides by 255 with rounding, without a division: colour 200 at alpha 128 gives
                // t = 25728 and a result of 100, and 255 at alpha 255 stays 255.
                uint32_t t = rgba_[i + c] * a + 128;
                premul_[i + c] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
            }
            premul_[i + 3] = static_cast<uint8_t>(a);
        }
        premulDirty_ = false;
    }
    return &premul_;
}

std::string Texture2D::EncodeToPNG() const {
    return EncodePng(width_, height_, rgba_);
}

std::string Texture2D::EncodeToJPG(int quality) const {
    return EncodeJpeg(width_, height_, rgba_, quality);
}

bool Texture2D::LoadImage(const std::string& bytes) {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // Whatever is not recognised as JPEG is tried as PNG. Decoding goes into locals, so a failure
    // leaves the current image as it was.
    bool ok = IsJpeg(bytes) ? DecodeJpeg(bytes, &w, &h, &px) : DecodePng(bytes, &w, &h, &px);
    if (!ok) return false;
    width_ = w, height_ = h, rgba_ = std::move(px);
    premulDirty_ = true;
    // The version is bumped here, so caches notice the new image without a call to Apply; the
    // upload count does not change.
    ++version_;
    return true;
}

RenderTexture::RenderTexture(std::string name, int width, int height, int depth, std::string format)
    : Texture(std::move(name)),
      depth_(depth),
      format_(std::move(format)),
      tag_(ParseRenderTextureFormat(format_)) {
    width_ = width;
    height_ = height;
}

// The format makes a round trip through its name and back to a tag, so RenderTextureFormatName and
// ParseRenderTextureFormat must agree.
RenderTexture::RenderTexture(int width, int height, int depth, RenderTextureFormat format)
    : RenderTexture("RenderTexture", width, height, depth, RenderTextureFormatName(format)) {}

// Tag and name must change together: the pool files targets by the tag, while format() reports the
// name.
void RenderTexture::SetFormat(RenderTextureFormat f) {
    tag_ = f;
    format_ = RenderTextureFormatName(f);
}

bool RenderTexture::SetSize(int width, int height) {
    if (IsCreated() || width < 1 || height < 1) return false;
    width_ = width, height_ = height;
    return true;
}

// Does nothing when the store exists, so pixels() can call it each time without losing content. A
// size out of range leaves the store empty and IsCreated() false.
bool RenderTexture::Create() {
    if (!rgba_.empty()) return true;
    if (width_ < 1 || height_ < 1 || width_ > kMaxImageSide || height_ > kMaxImageSide) return false;
    rgba_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    return true;
}

namespace {
using PoolKey = std::tuple<int, int, int, int>;
// A multimap, because several free targets may share one size, depth and format. The pool holds
// owning pointers, so a released target stays alive until it is reused or the pool is cleared.
std::multimap<PoolKey, std::shared_ptr<RenderTexture>>& FreeTemporaries() {
    static std::multimap<PoolKey, std::shared_ptr<RenderTexture>> pool;
    return pool;
}
PoolKey KeyOf(int w, int h, int d, RenderTextureFormat f) {
    return {w, h, d, static_cast<int>(f)};
}
}  // namespace

std::shared_ptr<RenderTexture> RenderTexture::GetTemporary(int width, int height, int depth,
                                                           RenderTextureFormat format) {
    auto& pool = FreeTemporaries();
    auto it = pool.find(KeyOf(width, height, depth, format));
    if (it != pool.end()) {
        // Taken out of the pool before it is returned, so two callers cannot get the same target.
        // Its pixels are not cleared and still show the previous use.
        auto rt = std::move(it->second);
        pool.erase(it);
        return rt;
    }
    auto rt = std::make_shared<RenderTexture>(width < 1 ? 1 : width, height < 1 ? 1 : height, depth, format);
    rt->SetName("TempBuffer");
    return rt;
}

void RenderTexture::ReleaseTemporary(const std::shared_ptr<RenderTexture>& rt) {
    if (!rt || rt->IsDestroyed()) return;
    auto& pool = FreeTemporaries();
    // A second entry for the same target would let GetTemporary give it to two users at once.
    // Every entry is searched, since size or format may have changed since it was first filed.
    for (auto& [k, v] : pool)
        if (v == rt) return;  // released twice
    // The key is built from the target's present state, so one altered while on loan is filed
    // under what it is now.
    pool.emplace(KeyOf(rt->width(), rt->height(), rt->depth(), rt->formatTag()), rt);
}

size_t RenderTexture::TemporaryFreeCount() {
    return FreeTemporaries().size();
}
void RenderTexture::ClearTemporaryPool() {
    FreeTemporaries().clear();
}

Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, Vector4 border,
               float pixelsPerUnit)
    : Asset(std::move(name)),
      texture_(std::move(texture)),
      rect_(rect),
      pivot_(pivot),
      border_(border),
      pixelsPerUnit_(pixelsPerUnit) {}

// Names are compared in list order, null entries are skipped, and the first match wins.
std::shared_ptr<Sprite> UIAtlas::GetSprite(const std::string& spriteName) const {
    for (auto& s : sprites)
        if (s && s->name() == spriteName) return s;
    return nullptr;
}

// A property that was never set reads as 0, just like one set to 0; HasProperty tells them apart.
// The colour, vector and texture getters fall back to a default value or null in the same way.
float Material::GetFloat(const std::string& prop) const {
    auto it = floats_.find(prop);
    return it == floats_.end() ? 0.0f : it->second;
}
Color Material::GetColor(const std::string& prop) const {
    auto it = colors_.find(prop);
    return it == colors_.end() ? Color{} : it->second;
}
Vector4 Material::GetVector(const std::string& prop) const {
    auto it = vectors_.find(prop);
    return it == vectors_.end() ? Vector4{} : it->second;
}
std::shared_ptr<Texture> Material::GetTexture(const std::string& prop) const {
    auto it = textures_.find(prop);
    return it == textures_.end() ? nullptr : it->second;
}
// Looks for the name in all four maps, so true does not say which getter has the value.
bool Material::HasProperty(const std::string& prop) const {
    return floats_.count(prop) || colors_.count(prop) || vectors_.count(prop) || textures_.count(prop);
}
// The name is read from s before the body moves it away. Without a shader the material is called
// "Default-Material" and its shader name is empty.
Material::Material(std::shared_ptr<Shader> s)
    : Asset(s ? s->name() : std::string("Default-Material")), shaderName_(s ? s->name() : std::string()) {
    shader = std::move(s);
}

// The property tables are copied, so later changes to one material do not show in the other, but
// textures and shader remain shared objects. A new material field has to be added here as well.
std::shared_ptr<Material> Material::CopyOf(const Material& src, std::string name) {
    auto m = std::make_shared<Material>(std::move(name), src.shaderName_);
    m->shader = src.shader;
    m->renderQueue = src.renderQueue;
    m->floats_ = src.floats_;
    m->colors_ = src.colors_;
    m->vectors_ = src.vectors_;
    m->textures_ = src.textures_;
    m->keywords_ = src.keywords_;
    return m;
}

// A negative renderQueue means not set. The shader's queue is next, and without a shader the
// stored name decides, which still works after ReleaseData has dropped the pointer.
int Material::EffectiveRenderQueue() const {
    if (renderQueue >= 0) return renderQueue;
    return shader ? shader->renderQueue() : DefaultQueueFor(shaderName_);
}

void Material::ReleaseData() {
    textures_.clear();
    shader.reset();
}

// Linear interpolation over keys that must be in ascending time; outside their range the first or
// last value holds. With keys (0, 10) and (2, 20), t = 0.5 gives f = 0.25 and a value of 12.5.
float EvaluateKeys(const std::vector<Keyframe>& k, float t) {
    if (k.empty()) return 0;
    if (t <= k.front().time) return k.front().value;
    for (size_t i = 1; i < k.size(); ++i)
        if (t <= k[i].time) {
            // Here t lies after the previous key and no later than this one. Two keys at the same
            // time form a step: t exactly there takes the earlier key's value, and anything later
            // starts from the second.
            float span = k[i].time - k[i - 1].time;
            float f = span > 0 ? (t - k[i - 1].time) / span : 0;
            return k[i - 1].value + (k[i].value - k[i - 1].value) * f;
        }
    return k.back().value;
}

std::vector<std::string> RuntimeAnimatorController::triggers() const {
    std::vector<std::string> out;
    for (auto& p : parameters)
        if (p.type == AnimatorControllerParameterType::Trigger) out.push_back(p.name);
    return out;
}

// Follows the order of the states, skipping those without a clip. A clip used by two states
// appears twice.
std::vector<std::shared_ptr<AnimationClip>> RuntimeAnimatorController::animationClips() const {
    std::vector<std::shared_ptr<AnimationClip>> out;
    for (auto& s : states)
        if (s.motion) out.push_back(s.motion);
    return out;
}

// The pointer leads into states, so it must not be kept across changes to that vector.
const AnimatorState* RuntimeAnimatorController::FindState(const std::string& stateName) const {
    for (auto& s : states)
        if (s.name == stateName) return &s;
    return nullptr;
}

// A linear search in which the first member with that key wins. Null means the key is absent, and
// the result points into members.
const FieldValue* FieldValue::Find(const std::string& key) const {
    for (auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

}  // namespace engine
