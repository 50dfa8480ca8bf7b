// Materials as scripts tune them (the light sweep's, the UI's).
#include "engine/assets/material.h"
#include "script/bind/Registry.h"

namespace qel::lua {

namespace {
// Binds the parts of Material that scripts tune: queue, keywords, and float, colour and vector
// properties looked up by name. ExportEngineRender registers the same class under the same name,
// so a change to an entry found in both places belongs in both.
std::string ShaderName(engine::Material& m) {
    return m.shaderName();
}
}  // namespace

void LuaExport_Material(Registry& r) {
    using engine::Material;
    // Here Material is given engine::Object as its base, named parameters and HasProperty; the
    // texture calls are bound only in ExportEngineRender.
    r.cls<Material>("Material")
        .base<engine::Object>()
        .prop_ext<&ShaderName>("shaderName")
        .field<&Material::renderQueue>("renderQueue")
        .method<&Material::SetFloat>("SetFloat", {}, {"name", "value"})
        .method<&Material::GetFloat>("GetFloat", {}, {"name"})
        .method<&Material::SetColor>("SetColor", {}, {"name", "value"})
        .method<&Material::GetColor>("GetColor", {}, {"name"})
        .method<&Material::SetVector>("SetVector", {}, {"name", "value"})
        .method<&Material::GetVector>("GetVector", {}, {"name"})
        .method<&Material::HasProperty>("HasProperty", {}, {"name"})
        .method<&Material::EnableKeyword>("EnableKeyword", {}, {"keyword"})
        .method<&Material::DisableKeyword>("DisableKeyword", {}, {"keyword"})
        .method<&Material::IsKeywordEnabled>("IsKeywordEnabled", {}, {"keyword"});
}

QEL_LUA_EXPORT(Material)

}  // namespace qel::lua
