// The territory overlay for scripts.
#include "render/TerritoryGenerator.h"
#include "script/bind/Registry.h"

namespace qel::lua {

void LuaExport_TerritoryGenerator(Registry& r) {
    // The settings and RenderTex are bound as ordinary fields rather than readonly ones, so
    // scripts can assign them as well as read them. The methods are bound directly and without
    // defaults, so a script passes each argument they declare.
    r.cls<TerritoryGenerator>("TerritoryGenerator")
        .base<engine::MonoBehaviour>()
        .field<&TerritoryGenerator::TextureSize>("TextureSize")
        .field<&TerritoryGenerator::CameraSize>("CameraSize")
        .field<&TerritoryGenerator::RhombusPrimitive>("RhombusPrimitive")
        .field<&TerritoryGenerator::RhombusPrimitive2>("RhombusPrimitive2")
        .field<&TerritoryGenerator::TerritoryLayer>("TerritoryLayer")
        .field<&TerritoryGenerator::RenderTex>("RenderTex")
        .method<&TerritoryGenerator::CheckInitRhombusRoot>("CheckInitRhombusRoot")
        .method<&TerritoryGenerator::AddRhombus>("AddRhombus")
        .method<&TerritoryGenerator::RemoveRhombus>("RemoveRhombus")
        .method<&TerritoryGenerator::GetRhombus>("GetRhombus")
        .method<&TerritoryGenerator::GetCamera>("GetCamera")
        .method<&TerritoryGenerator::Dispose>("Dispose");
    // Enters the class in the engine's component registry, a step the script binding above does
    // not replace.
    engine::ComponentRegistry::Register<TerritoryGenerator>();
}

QEL_LUA_EXPORT(TerritoryGenerator)

}  // namespace qel::lua
