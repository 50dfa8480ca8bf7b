// Shader lookup and the shader globals.
#include <map>
#include <set>

#include "engine/assets/asset.h"
#include "engine/render/kernels.h"

namespace engine {

namespace {
// Each kind of value has its own map, so one name can hold a float and a vector at the same time.
struct Globals {
    std::map<std::string, float> floats;
    std::map<std::string, Vector4> vectors;
    std::map<std::string, Color> colors;
    std::map<std::string, std::vector<Vector4>> arrays;
    std::map<std::string, std::shared_ptr<Texture>> textures;
    std::set<std::string> keywords;
};
// Built on first call, so it is ready even for code that runs during static initialisation.
Globals& G() {
    static Globals g;
    return g;
}
std::map<std::string, std::shared_ptr<Shader>>& Registered() {
    static std::map<std::string, std::shared_ptr<Shader>> m;
    return m;
}
// Names that always resolve: the kernels' own shaders.
const char* const kBuiltIn[] = {"UI/Default",
                                "Unlit/Transparent",
                                "Unlit/Texture",
                                "Sprites/Default",
                                "Particles/Additive",
                                "Particles/Alpha Blended",
                                "Standard",
                                "Diffuse",
                                "Hidden/RapidBlurEffect",
                                "Hidden/ColorAdjust",
                                "Hidden/BlitCopy"};
// Uses find rather than operator[], so reading an unknown name gives def and adds no entry. The
// result is a copy.
template <class M, class V>
V Lookup(const M& m, const std::string& k, V def) {
    auto it = m.find(k);
    return it == m.end() ? def : it->second;
}
}  // namespace

int Shader::renderQueue() const {
    return DefaultQueueFor(name());
}

// Registered shaders are tried first, so one registered under a built-in name wins. A destroyed
// entry is passed over: a built-in name then gets a new shader, and other names give null.
std::shared_ptr<Shader> Shader::Find(const std::string& name) {
    auto& reg = Registered();
    if (auto it = reg.find(name); it != reg.end() && !it->second->IsDestroyed()) return it->second;
    for (const char* b : kBuiltIn)
        if (name == b) {
            auto s = std::make_shared<Shader>(name, std::string());
            // Stores the new shader, replacing a destroyed entry if there was one, so later calls
            // return this same object.
            reg[name] = s;
            return s;
        }
    return nullptr;
}

// A second shader of the same name replaces the first for later Find calls; pointers already
// handed out still refer to the old one. Null is ignored.
void Shader::Register(const std::shared_ptr<Shader>& shader) {
    if (shader) Registered()[shader->name()] = shader;
}

void Shader::SetGlobalFloat(const std::string& n, float v) {
    G().floats[n] = v;
}
float Shader::GetGlobalFloat(const std::string& n) {
    return Lookup(G().floats, n, 0.0f);
}
void Shader::SetGlobalVector(const std::string& n, Vector4 v) {
    G().vectors[n] = v;
}
Vector4 Shader::GetGlobalVector(const std::string& n) {
    return Lookup(G().vectors, n, Vector4{});
}
void Shader::SetGlobalColor(const std::string& n, Color c) {
    G().colors[n] = c;
}
Color Shader::GetGlobalColor(const std::string& n) {
    return Lookup(G().colors, n, Color{0, 0, 0, 0});
}
void Shader::SetGlobalVectorArray(const std::string& n, const std::vector<Vector4>& v) {
    G().arrays[n] = v;
}
// Returns a copy, so changing the result does not change the global array.
std::vector<Vector4> Shader::GetGlobalVectorArray(const std::string& n) {
    return Lookup(G().arrays, n, std::vector<Vector4>{});
}
// The map shares ownership, so the texture object stays allocated at least until the name is set
// again or ResetGlobals runs.
void Shader::SetGlobalTexture(const std::string& n, std::shared_ptr<Texture> t) {
    G().textures[n] = std::move(t);
}
std::shared_ptr<Texture> Shader::GetGlobalTexture(const std::string& n) {
    return Lookup(G().textures, n, std::shared_ptr<Texture>{});
}
// Keywords form a set, not a count: after enabling one twice, a single DisableKeyword turns it
// off.
void Shader::EnableKeyword(const std::string& k) {
    G().keywords.insert(k);
}
void Shader::DisableKeyword(const std::string& k) {
    G().keywords.erase(k);
}
bool Shader::IsKeywordEnabled(const std::string& k) {
    return G().keywords.count(k) > 0;
}
// Assigning a new Globals empties all the maps and the keywords together. Registered shaders live
// in a separate map and stay.
void Shader::ResetGlobals() {
    G() = Globals{};
}

}  // namespace engine
