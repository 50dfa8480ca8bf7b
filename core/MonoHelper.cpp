/*
 * Skips an unset hook, a listed reference that gives no component, and a missing object.
 */
#include "core/MonoHelper.h"

namespace qel {

ENGINE_DEFINE_TYPE(MonoHelper, engine::MonoBehaviour)

void MonoHelper::OnDestroy() {
    if (UnloadUITextureMainTexture)
        for (auto& t : uiTextures)
            if (engine::Component* c = t.get()) UnloadUITextureMainTexture(c);
    if (UnloadSkinnedMeshTextures && gameObject()) UnloadSkinnedMeshTextures(gameObject());
}

}  // namespace qel
