/*
 * Copies baked lighting from sceneData into the engine's global settings, then matches renderers
 * to their lightmap entries by path. The global part is applied first, so it takes effect even
 * when the renderer root is not found. OnDestroy empties the global lightmap list.
 */
#include "render/SceneLightMapSetting.h"

#include <algorithm>
#include <unordered_map>

#include "engine/console.h"
#include "engine/device.h"
#include "engine/render/renderer.h"
#include "engine/render_settings.h"

ENGINE_DEFINE_TYPE(SceneLightMapSetting, engine::MonoBehaviour)

using namespace engine;

void SceneLightMapSetting::OnEnable() {
    if (Application::isPlaying) LoadSettings();
}

void SceneLightMapSetting::OnDestroy() {
    LightmapSettings::lightmaps.clear();
}

void SceneLightMapSetting::LoadSettings() {
    if (!sceneData) return;
    const SceneData& d = *sceneData;
    LightmapSettings::lightmapsMode = d.mode;
    RenderSettings::ambientSkyColor = d.ambientSkyColor;
    // The longer list decides the count: three far and two near maps make three entries, the last
    // without a lightmapDir.
    size_t n = std::max(d.lightmapFar.size(), d.lightmapNear.size());
    std::vector<LightmapData> maps(n);
    for (size_t i = 0; i < n; ++i) {
        if (i < d.lightmapFar.size()) maps[i].lightmapColor = d.lightmapFar[i];
        if (i < d.lightmapNear.size()) maps[i].lightmapDir = d.lightmapNear[i];
    }
    LightmapSettings::lightmaps = std::move(maps);
    Transform* parent = transform()->parent();
    // The root is looked up from this object's parent, so an object without a parent finds none.
    Transform* root = parent ? parent->Find("renderer_root") : nullptr;
    if (!root) {
        Console::LogError("场景没有renderer_root根节点！");
        return;
    }
    std::unordered_map<std::string, size_t> entry;
    // emplace keeps the first index for a repeated name; later duplicates are ignored.
    for (size_t i = 0; i < d.rendererNames.size(); ++i) entry.emplace(d.rendererNames[i], i);
    // Inactive renderers must be included, since a match is what activates them below.
    for (auto* c : root->gameObject()->GetComponentsInChildren(Renderer::StaticType(), true)) {
        auto* r = static_cast<Renderer*>(c);
        auto it = entry.find(SceneData::getRendererObjPathName(r->gameObject()));
        if (it == entry.end()) continue;
        size_t i = it->second;
        // Lists shorter than the names: the renderer has no entry to take.
        if (i >= d.lightmapIndexes.size() || i >= d.lightmapScaleOffsets.size()) continue;
        r->lightmapIndex = d.lightmapIndexes[i];
        r->lightmapScaleOffset = d.lightmapScaleOffsets[i];
        r->gameObject()->SetActive(true);
    }
}
