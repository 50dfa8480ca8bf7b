/*
 * Caches one material and rebuilds it when a different shader is assigned; a missing, unsupported
 * or destroyed shader yields null.
 */
#include "render/PostEffectBase.h"

ENGINE_DEFINE_TYPE(PostEffectBase, engine::MonoBehaviour)

std::shared_ptr<engine::Material> PostEffectBase::_Material() {
    if (!shader || !shader->isSupported || shader->IsDestroyed()) return nullptr;
    if (_material && _material->shader == shader) return _material;
    _material = std::make_shared<engine::Material>(shader);
    return _material;
}
