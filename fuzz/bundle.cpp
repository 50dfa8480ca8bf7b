// Bundle archives from outside: parse, then load every object of every type.
#include <cstdint>
#include <string>

#include "engine/assets/bundle.h"
#include "engine/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool muted = (engine::Console::SetEcho(false), true);
    (void)muted;
    auto bundle = engine::AssetBundle::LoadFromMemory(std::string(reinterpret_cast<const char*>(data), size));
    if (!bundle) return 0;
    for (auto& name : bundle->GetAllAssetNames()) bundle->LoadAsset(name, engine::Object::StaticType());
    bundle->LoadAllAssets(engine::Object::StaticType());
    bundle->Unload(true);
    return 0;
}
