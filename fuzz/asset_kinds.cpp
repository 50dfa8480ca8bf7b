// Payloads of every asset kind an archive can hold (images, sounds, JSON
// kinds, templates), decoded as a bundle decodes them; a template that builds
// is instantiated and destroyed.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/assets/kinds.h"
#include "engine/assets/template.h"
#include "engine/console.h"
#include "engine/player.h"
#include "engine/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static engine::Player* player = [] {
        engine::Console::SetEcho(false);
        engine::EnsureAssetTypes();
        engine::PlayerConfig cfg;
        cfg.openPrefs = false;
        return new engine::Player(cfg);
    }();
    (void)player;
    if (size == 0) return 0;
    // The first byte picks the type name, the rest is the payload.
    const auto& types = engine::ArchiveTypeNames();
    std::string type(types[data[0] % types.size()]);
    std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);
    auto prepared = engine::PrepareAsset("fuzz", std::move(type), payload);
    // References resolve to nothing, as for a bundle whose dependencies are missing.
    auto resolve = [](const std::string&, const std::string&, const std::string&) {
        return engine::AssetPtr();
    };
    auto built = engine::BuildAsset(std::move(prepared), resolve);
    if (!built) return 0;
    if (auto* tmpl = dynamic_cast<engine::GameObjectTemplate*>(built.value().get())) {
        if (engine::GameObject* go = engine::Instantiate(tmpl)) engine::Object::DestroyImmediate(go);
    }
    return 0;
}
