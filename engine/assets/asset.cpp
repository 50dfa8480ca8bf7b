#include "engine/assets/asset.h"

#include "engine/assets/animation_clip.h"
#include "engine/assets/material.h"
#include "engine/assets/png.h"
#include "engine/assets/template.h"
#include "engine/scene.h"

namespace engine {

ENGINE_DEFINE_TYPE(Asset, Object)
ENGINE_DEFINE_TYPE(TextAsset, Asset)
ENGINE_DEFINE_TYPE(Texture, Asset)
ENGINE_DEFINE_TYPE(Texture2D, Texture)
ENGINE_DEFINE_TYPE(RenderTexture, Texture)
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
    ReleaseData();
    return false;  // owned by its shared_ptr holders
}

bool AssetMatchesType(const TypeInfo& assetType, const TypeInfo& requested) {
    if (assetType.IsA(requested)) return true;
    return &requested == &GameObject::StaticType() && assetType.IsA(GameObjectTemplate::StaticType());
}

Texture2D::Texture2D(std::string name, int width, int height)
    : Texture2D(
          std::move(name), width, height,
          std::vector<uint8_t>(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 4)) {}

Texture2D::Texture2D(std::string name, int width, int height, std::vector<uint8_t> rgba)
    : Texture(std::move(name)), rgba_(std::move(rgba)) {
    width_ = width;
    height_ = height;
}

Color32 Texture2D::GetPixel32(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || rgba_.empty()) return {0, 0, 0, 0};
    const uint8_t* p = &rgba_[(static_cast<size_t>(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Texture2D::SetPixel32(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || rgba_.empty()) return;
    uint8_t* p = &rgba_[(static_cast<size_t>(y) * width_ + x) * 4];
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
}

std::string Texture2D::EncodeToPNG() const {
    return EncodePng(width_, height_, rgba_);
}

bool Texture2D::LoadImage(const std::string& png) {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    if (!DecodePng(png, &w, &h, &px)) return false;
    width_ = w, height_ = h, rgba_ = std::move(px);
    return true;
}

RenderTexture::RenderTexture(std::string name, int width, int height, int depth, std::string format)
    : Texture(std::move(name)), depth_(depth), format_(std::move(format)) {
    width_ = width;
    height_ = height;
}

Sprite::Sprite(std::string name, std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot, Vector4 border,
               float pixelsPerUnit)
    : Asset(std::move(name)),
      texture_(std::move(texture)),
      rect_(rect),
      pivot_(pivot),
      border_(border),
      pixelsPerUnit_(pixelsPerUnit) {}

std::shared_ptr<Sprite> UIAtlas::GetSprite(const std::string& spriteName) const {
    for (auto& s : sprites)
        if (s && s->name() == spriteName) return s;
    return nullptr;
}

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
bool Material::HasProperty(const std::string& prop) const {
    return floats_.count(prop) || colors_.count(prop) || vectors_.count(prop) || textures_.count(prop);
}
void Material::ReleaseData() {
    textures_.clear();
    shader.reset();
}

std::vector<std::string> RuntimeAnimatorController::triggers() const {
    std::vector<std::string> out;
    for (auto& p : parameters)
        if (p.type == AnimatorControllerParameterType::Trigger) out.push_back(p.name);
    return out;
}

std::vector<std::shared_ptr<AnimationClip>> RuntimeAnimatorController::animationClips() const {
    std::vector<std::shared_ptr<AnimationClip>> out;
    for (auto& s : states)
        if (s.motion) out.push_back(s.motion);
    return out;
}

const AnimatorState* RuntimeAnimatorController::FindState(const std::string& stateName) const {
    for (auto& s : states)
        if (s.name == stateName) return &s;
    return nullptr;
}

const FieldValue* FieldValue::Find(const std::string& key) const {
    for (auto& [k, v] : members)
        if (k == key) return &v;
    return nullptr;
}

}  // namespace engine
