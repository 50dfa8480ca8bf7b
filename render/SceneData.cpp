/*
 * Builds a renderer's lookup key by climbing its parents and prepending each name, so "b" under
 * "a" under "renderer_root" gives "a/b/". A null object gives an empty path.
 */
#include "render/SceneData.h"

#include "engine/scene.h"

ENGINE_DEFINE_TYPE(SceneData, engine::Asset)

std::string SceneData::getRendererObjPathName(engine::GameObject* object) {
    std::string path;
    for (engine::Transform* t = object ? object->transform() : nullptr; t; t = t->parent()) {
        const std::string& n = t->gameObject()->name();
        if (n == "renderer_root") break;
        path = n + "/" + path;
    }
    return path;
}
