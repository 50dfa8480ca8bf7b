/*
 * Tracks live renderers and manages the materials they draw with. A renderer adds itself to the
 * registry when constructed and removes itself when destroyed, so the list holds plain pointers
 * and owns nothing. Materials stay shared until material() or materials() replaces them with
 * private copies, and ownCopies_ remembers that so the copying is not repeated.
 */
#include "engine/render/renderer.h"

#include <algorithm>

#include "engine/render/camera.h"

namespace engine {

ENGINE_DEFINE_TYPE(Renderer, Behaviour)

namespace {
std::vector<Renderer*>& Registry() {
    static std::vector<Renderer*> r;
    return r;
}
}  // namespace

Vector4 MaterialPropertyBlock::GetVector(const std::string& n) const {
    auto it = vectors_.find(n);
    return it == vectors_.end() ? Vector4{} : it->second;
}
float MaterialPropertyBlock::GetFloat(const std::string& n) const {
    auto it = floats_.find(n);
    return it == floats_.end() ? 0.0f : it->second;
}

Renderer::Renderer() {
    Registry().push_back(this);
}
Renderer::~Renderer() {
    auto& r = Registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
}
const std::vector<Renderer*>& Renderer::all() {
    return Registry();
}

void Renderer::CopyTo(Component& dst) const {
    auto& d = static_cast<Renderer&>(dst);
    d.SetEnabled(enabled());
    d.sharedMaterials = sharedMaterials;
    d.sortingOrder = sortingOrder;
    d.sortingLayerID = sortingLayerID;
    d.lightmapIndex = lightmapIndex;
    d.lightmapScaleOffset = lightmapScaleOffset;
    // ownCopies_ is not copied: a new dst still has false, so its first materials() call clones
    // the pointers it now shares with the source.
    d.block_ = block_;
}

void Renderer::SetSharedMaterial(std::shared_ptr<Material> m) {
    if (sharedMaterials.empty())
        sharedMaterials.push_back(std::move(m));
    else
        sharedMaterials[0] = std::move(m);
    ownCopies_ = false;
}

std::vector<std::shared_ptr<Material>> Renderer::materials() {
    if (!ownCopies_) {
        // Copies replace the shared pointers in place, so sharedMaterial() returns the copy from
        // then on. Null slots stay null.
        for (auto& m : sharedMaterials)
            if (m) m = Material::CopyOf(*m, m->name() + " (Instance)");
        ownCopies_ = true;
    }
    return sharedMaterials;
}

std::shared_ptr<Material> Renderer::material() {
    auto ms = materials();
    return ms.empty() ? nullptr : ms[0];
}

void Renderer::SetMaterial(std::shared_ptr<Material> m) {
    SetSharedMaterial(std::move(m));
    // Must follow SetSharedMaterial, which clears the flag; otherwise the next material() would
    // clone m.
    ownCopies_ = true;
}

std::shared_ptr<Material> DefaultSpriteMaterial() {
    static auto m = std::make_shared<Material>(Shader::Find("Sprites/Default"));
    return m;
}

}  // namespace engine
