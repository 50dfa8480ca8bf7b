// The fog mask for scripts.
#include "render/FastFogUploader.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_FastFogUploader(Registry& r) {
    // Tex, Width and Height are readable but not assignable from scripts, so changes go through
    // the methods. InitNew, ApplyRect and Apply fill an omitted last argument with false; the
    // other methods have no defaults.
    r.cls<FastFogUploader>("FastFogUploader")
        .base<engine::MonoBehaviour>()
        .readonly<&FastFogUploader::Tex>("Tex")
        .readonly<&FastFogUploader::Width>("Width")
        .readonly<&FastFogUploader::Height>("Height")
        .method<&FastFogUploader::InitNew>("InitNew", defaults(false))
        .method<&FastFogUploader::InitWithTexture>("InitWithTexture")
        .method<&FastFogUploader::Clear>("Clear")
        .method<&FastFogUploader::SetPixel>("SetPixel")
        .method<&FastFogUploader::DrawCircles>("DrawCircles")
        .method<&FastFogUploader::ApplyRect>("ApplyRect", defaults(false))
        .method<&FastFogUploader::Apply>("Apply", defaults(false))
        .method<&FastFogUploader::GetTexture>("GetTexture");
    // This is the engine's own component registry, separate from the script registry r.
    engine::ComponentRegistry::Register<FastFogUploader>();
}

QEL_LUA_EXPORT(FastFogUploader)

}  // namespace qel::lua
