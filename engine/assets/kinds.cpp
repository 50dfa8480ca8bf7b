/*
 * Turns the bytes of an archive entry into an asset in two steps. PrepareAsset decodes PNG and WAV
 * data and keeps other payloads as bytes; it needs no other asset, so a worker can run it.
 * BuildAsset then creates the object, parsing the JSON kinds and fetching the assets they refer to
 * through the RefResolver, which may load further entries. A failure in the first step travels in
 * PreparedAsset::error and comes out of the second as a failed Result. The name arrays, the
 * branches of BuildAsset and BuildJson, and EnsureAssetTypes must agree on the kinds.
 */
#include "engine/assets/kinds.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>

#include "engine/assets/animation_clip.h"
#include "engine/assets/bundle.h"
#include "engine/assets/material.h"
#include "engine/assets/png.h"
#include "engine/assets/template.h"
#include "engine/json_parse.h"
#include "engine/scene.h"

namespace engine {

namespace {

using Json = rapidjson::Value;

// The small readers here share one rule: a missing member, a value of the wrong type or an o that
// isn't an object gives the default, not an error. Passing the length keeps zero bytes inside the
// string.
std::string Str(const Json& o, const char* key, const std::string& def = {}) {
    if (!o.IsObject()) return def;
    auto it = o.FindMember(key);
    return it != o.MemberEnd() && it->value.IsString()
               ? std::string(it->value.GetString(), it->value.GetStringLength())
               : def;
}

double Num(const Json& o, const char* key, double def = 0) {
    if (!o.IsObject()) return def;
    auto it = o.FindMember(key);
    return it != o.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : def;
}

float Flt(const Json& o, const char* key, double def = 0) {
    return static_cast<float>(Num(o, key, def));
}

// Integers of the file clamped into int range, so odd values cannot overflow.
int Int(const Json& o, const char* key, int def = 0) {
    // Fractions are cut towards zero and large values pinned: 2.7 gives 2 and 1e12 gives
    // 2147483647. Casting a double outside the int range would be undefined behaviour.
    double d = Num(o, key, def);
    if (!std::isfinite(d)) return def;
    return static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0));
}

bool Bool(const Json& o, const char* key, bool def = false) {
    if (!o.IsObject()) return def;
    auto it = o.FindMember(key);
    return it != o.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : def;
}

// The result points into the parsed document, so it is good only while that document lives
// unchanged. Null stands for a missing member as well as for an o that isn't an object.
const Json* Member(const Json& o, const char* key) {
    if (!o.IsObject()) return nullptr;
    auto it = o.FindMember(key);
    return it == o.MemberEnd() ? nullptr : &it->value;
}

// Up to n numbers of an array member into out (missing ones keep their value).
void Floats(const Json& o, const char* key, float* out, int n) {
    // An item that isn't a number still uses up its position: with 1, 1, 1 in out, the array [5,
    // "x", 7] leaves 5, 1, 7. Items beyond n are ignored.
    const Json* a = Member(o, key);
    if (!a || !a->IsArray()) return;
    for (rapidjson::SizeType i = 0; i < a->Size() && static_cast<int>(i) < n; ++i)
        if ((*a)[i].IsNumber()) out[i] = static_cast<float>((*a)[i].GetDouble());
}

Vector3 Vec3(const Json& o, const char* key, Vector3 def) {
    // A short array changes only the leading components: [2] over a default of (1, 1, 1) gives (2,
    // 1, 1).
    float v[3] = {def.x, def.y, def.z};
    Floats(o, key, v, 3);
    return {v[0], v[1], v[2]};
}

// A reference is an object whose "$ref" string names the target. The test also makes it valid for
// Resolve to read v["$ref"] directly.
bool IsRef(const Json& v) {
    return v.IsObject() && v.HasMember("$ref") && v["$ref"].IsString();
}

// The type written in the reference goes first; wantType serves only when there is none. The
// result is null for a value that isn't a reference or that the resolver can't find.
AssetPtr Resolve(const Json& v, const RefResolver& resolve, const char* wantType = "") {
    if (!IsRef(v)) return nullptr;
    std::string type = Str(v, "type");
    return resolve(Str(v, "bundle"), v["$ref"].GetString(), type.empty() ? wantType : type);
}

template <class T>
std::shared_ptr<T> ResolveAs(const Json& v, const RefResolver& resolve) {
    // The Is<T>() test is needed although T's name is passed along: the reference may name another
    // type, and AssetBundle::ResolveRef widens an unknown one to any Object. Without it the static
    // cast could treat one kind of asset as another.
    AssetPtr a = Resolve(v, resolve, T::StaticType().name);
    return a && a->Is<T>() ? std::static_pointer_cast<T>(a) : nullptr;
}

FieldValue ToField(const Json& v, const RefResolver& resolve, int depth) {
    // JSON null, like a value nested too deep, leaves f in its default state, but it still takes
    // its place in the parent array or object.
    FieldValue f;
    if (depth > 64) return f;  // rapidjson bounds nesting only by the stack; keep ours shallow
    // Tested before IsObject, or a reference would come out as a plain object with a "$ref"
    // member. One that can't be resolved keeps the kind Asset with a null asset.
    if (IsRef(v)) {
        f.kind = FieldValue::Kind::Asset;
        f.asset = Resolve(v, resolve);
    } else if (v.IsBool()) {
        f.kind = FieldValue::Kind::Bool;
        f.boolean = v.GetBool();
    } else if (v.IsNumber()) {
        f.kind = FieldValue::Kind::Number;
        f.number = v.GetDouble();
    } else if (v.IsString()) {
        f.kind = FieldValue::Kind::String;
        f.string.assign(v.GetString(), v.GetStringLength());
    } else if (v.IsArray()) {
        f.kind = FieldValue::Kind::Array;
        for (auto& e : v.GetArray()) f.items.push_back(ToField(e, resolve, depth + 1));
    } else if (v.IsObject()) {
        f.kind = FieldValue::Kind::Object;
        for (auto& m : v.GetObject())
            f.members.emplace_back(std::string(m.name.GetString(), m.name.GetStringLength()),
                                   ToField(m.value, resolve, depth + 1));
    }
    return f;
}

// Fills n and its subtree, depth first. Unlike ToField, it treats excess depth as an error: that,
// or a child that isn't an object, fails the whole template through every level above. The root
// counts as depth 0, so this check lets 65 levels through.
bool ToNode(const Json& j, TemplateNode& n, const RefResolver& resolve, int depth) {
    if (!j.IsObject() || depth > 64) return false;
    n.name = Str(j, "name");
    n.tag = Str(j, "tag", "Untagged");
    // Pinned to 0..31: 40 becomes 31 and -1 becomes 0.
    n.layer = std::clamp(Int(j, "layer"), 0, 31);
    n.active = Bool(j, "active", true);
    n.position = Vec3(j, "position", {});
    n.eulerAngles = Vec3(j, "rotation", {});
    n.scale = Vec3(j, "scale", Vector3::one());
    if (const Json* comps = Member(j, "components"); comps && comps->IsArray()) {
        for (auto& c : comps->GetArray()) {
            TemplateComponent tc;
            tc.type = Str(c, "type");
            // An entry that isn't an object is skipped here too, since Str gives an empty string
            // for it.
            if (tc.type.empty()) continue;
            // Field values carry on the node's depth count. Under a node at depth 60 they start at
            // 61, so four nested levels are read before ToField returns defaults.
            if (const Json* fields = Member(c, "fields"); fields && fields->IsObject())
                for (auto& m : fields->GetObject())
                    tc.fields.emplace_back(std::string(m.name.GetString(), m.name.GetStringLength()),
                                           ToField(m.value, resolve, depth + 1));
            n.components.push_back(std::move(tc));
        }
    }
    if (const Json* kids = Member(j, "children"); kids && kids->IsArray()) {
        for (auto& c : kids->GetArray()) {
            TemplateNode child;
            if (!ToNode(c, child, resolve, depth + 1)) return false;
            n.children.push_back(std::move(child));
        }
    }
    return true;
}

WrapMode ParseWrap(const Json& j) {
    const Json* w = Member(j, "wrapMode");
    if (!w) return WrapMode::Default;
    // The mode may be written as an integer or as a name; an unknown name, or a value of another
    // type, ends as Default.
    if (w->IsInt()) return static_cast<WrapMode>(w->GetInt());
    std::string s = w->IsString() ? w->GetString() : "";
    if (s == "Once") return WrapMode::Once;
    if (s == "Loop") return WrapMode::Loop;
    if (s == "PingPong") return WrapMode::PingPong;
    if (s == "ClampForever") return WrapMode::ClampForever;
    return WrapMode::Default;
}

AnimatorControllerParameterType ParseParamType(const std::string& s) {
    if (s == "Float") return AnimatorControllerParameterType::Float;
    if (s == "Int") return AnimatorControllerParameterType::Int;
    if (s == "Bool") return AnimatorControllerParameterType::Bool;
    // Any other text counts as Trigger, which is also what BuildJson passes when the type is
    // missing.
    return AnimatorControllerParameterType::Trigger;
}

// The name a shader source declares (Shader "UI/Default" { ... }), if any.
std::string DeclaredShaderName(const std::string& src) {
    size_t p = src.find("Shader");
    if (p == std::string::npos) return {};
    size_t q1 = src.find('"', p);
    if (q1 == std::string::npos) return {};
    size_t q2 = src.find('"', q1 + 1);
    if (q2 == std::string::npos) return {};
    // Only white space may stand between the word, 6 characters long, and the opening quote.
    // Shader "UI/Default" gives UI/Default; if other text follows the first "Shader", the name is
    // empty and BuildAsset falls back to the entry's name.
    for (size_t i = p + 6; i < q1; ++i)
        if (!std::isspace(static_cast<unsigned char>(src[i]))) return {};
    return src.substr(q1 + 1, q2 - q1 - 1);
}

// Has one branch per name in kJsonKinds. A link that can't be resolved doesn't fail the asset: it
// ends as a null pointer or, in an atlas's sprite list, is left out. p supplies the type and the
// fallback name.
Result<AssetPtr> BuildJson(PreparedAsset& p, const Json& j, const RefResolver& resolve) {
    auto fail = [](const char* why, ErrorCode code = ErrorCode::Malformed) {
        return Result<AssetPtr>::Fail(code, why);
    };
    if (!j.IsObject()) return fail("payload is not a JSON object");
    const std::string& t = p.type;
    if (t == "Sprite") {
        const Json* texRef = Member(j, "texture");
        auto tex = texRef ? ResolveAs<Texture2D>(*texRef, resolve) : nullptr;
        // The default is the whole texture, or an empty rect without one. Over a 256x128 texture,
        // "rect": [10, 20] gives {10, 20, 256, 128}: the size stays that of the texture.
        float r[4] = {0, 0, tex ? float(tex->width()) : 0, tex ? float(tex->height()) : 0};
        Floats(j, "rect", r, 4);
        float pv[2] = {0.5f, 0.5f}, b[4] = {0, 0, 0, 0};
        Floats(j, "pivot", pv, 2);
        Floats(j, "border", b, 4);
        return std::make_shared<Sprite>(Str(j, "name", p.name), tex, Rect{r[0], r[1], r[2], r[3]},
                                        Vector2{pv[0], pv[1]}, Vector4{b[0], b[1], b[2], b[3]},
                                        Flt(j, "pixelsPerUnit", 100));
    }
    if (t == "UIAtlas") {
        auto atlas = std::make_shared<UIAtlas>(Str(j, "name", p.name));
        if (const Json* tex = Member(j, "texture")) atlas->texture = ResolveAs<Texture2D>(*tex, resolve);
        // Sprites that don't resolve are dropped, so positions in atlas->sprites may differ from
        // those in the file.
        if (const Json* sp = Member(j, "sprites"); sp && sp->IsArray())
            for (auto& s : sp->GetArray())
                if (auto sprite = ResolveAs<Sprite>(s, resolve)) atlas->sprites.push_back(sprite);
        return atlas;
    }
    if (t == "Material") {
        auto m = std::make_shared<Material>(p.name, Str(j, "shader"));
        m->renderQueue = Int(j, "renderQueue", -1);
        if (const Json* s = Member(j, "shaderAsset")) m->shader = ResolveAs<Shader>(*s, resolve);
        if (const Json* o = Member(j, "floats"); o && o->IsObject())
            for (auto& e : o->GetObject())
                if (e.value.IsNumber())
                    m->SetFloat(e.name.GetString(), static_cast<float>(e.value.GetDouble()));
        if (const Json* o = Member(j, "colors"); o && o->IsObject())
            for (auto& e : o->GetObject()) {
                // Missing components stay black and opaque: [1, 0.5] gives (1, 0.5, 0, 1). A value
                // that isn't an array still sets this default under its name.
                float c[4] = {0, 0, 0, 1};
                if (e.value.IsArray())
                    for (rapidjson::SizeType i = 0; i < e.value.Size() && i < 4; ++i)
                        if (e.value[i].IsNumber()) c[i] = static_cast<float>(e.value[i].GetDouble());
                m->SetColor(e.name.GetString(), Color{c[0], c[1], c[2], c[3]});
            }
        if (const Json* o = Member(j, "vectors"); o && o->IsObject())
            for (auto& e : o->GetObject()) {
                // Here the fourth component defaults to 0, not to 1 as for colours.
                float v[4] = {0, 0, 0, 0};
                if (e.value.IsArray())
                    for (rapidjson::SizeType i = 0; i < e.value.Size() && i < 4; ++i)
                        if (e.value[i].IsNumber()) v[i] = static_cast<float>(e.value[i].GetDouble());
                m->SetVector(e.name.GetString(), Vector4{v[0], v[1], v[2], v[3]});
            }
        // A texture that doesn't resolve is still passed on, as null, so its name is not skipped.
        if (const Json* o = Member(j, "textures"); o && o->IsObject())
            for (auto& e : o->GetObject())
                m->SetTexture(e.name.GetString(), ResolveAs<Texture>(e.value, resolve));
        if (const Json* k = Member(j, "keywords"); k && k->IsArray())
            for (auto& e : k->GetArray())
                if (e.IsString()) m->EnableKeyword(e.GetString());
        return m;
    }
    if (t == "AnimationClip") {
        auto c = std::make_shared<AnimationClip>(p.name);
        c->length = Flt(j, "length");
        c->frameRate = Flt(j, "frameRate", 30);
        c->wrapMode = ParseWrap(j);
        c->legacy = Bool(j, "legacy");
        if (const Json* ev = Member(j, "events"); ev && ev->IsArray())
            for (auto& e : ev->GetArray())
                c->events.push_back({Str(e, "functionName"), Str(e, "stringParameter"),
                                     Flt(e, "floatParameter"), Int(e, "intParameter"), Flt(e, "time")});
        if (const Json* cv = Member(j, "curves"); cv && cv->IsArray())
            for (auto& e : cv->GetArray()) {
                // Starts without keys and takes just those that are arrays beginning with two
                // numbers; further items of a key are ignored. Keys stay in file order, and a
                // curve left without any is still added.
                AnimationCurveBinding b{Str(e, "path"), Str(e, "property"), {}};
                if (const Json* keys = Member(e, "keys"); keys && keys->IsArray())
                    for (auto& k : keys->GetArray())
                        if (k.IsArray() && k.Size() >= 2 && k[0].IsNumber() && k[1].IsNumber())
                            b.keys.push_back(
                                {static_cast<float>(k[0].GetDouble()), static_cast<float>(k[1].GetDouble())});
                c->curves.push_back(std::move(b));
            }
        return c;
    }
    if (t == "RuntimeAnimatorController") {
        auto c = std::make_shared<RuntimeAnimatorController>(p.name);
        if (const Json* ps = Member(j, "parameters"); ps && ps->IsArray())
            for (auto& e : ps->GetArray()) {
                AnimatorControllerParameter prm;
                prm.name = Str(e, "name");
                prm.type = ParseParamType(Str(e, "type", "Trigger"));
                // One JSON member is read in three ways, and the readers' type checks sort it out:
                // 2.5 gives 2.5, 2 and false, while true gives 0, 0 and true.
                prm.defaultFloat = Flt(e, "default");
                prm.defaultInt = Int(e, "default");
                prm.defaultBool = Bool(e, "default");
                c->parameters.push_back(std::move(prm));
            }
        if (const Json* ss = Member(j, "states"); ss && ss->IsArray())
            for (auto& e : ss->GetArray()) {
                AnimatorState st;
                st.name = Str(e, "name");
                if (const Json* m = Member(e, "motion")) st.motion = ResolveAs<AnimationClip>(*m, resolve);
                st.speed = Flt(e, "speed", 1);
                c->states.push_back(std::move(st));
            }
        if (const Json* ts = Member(j, "transitions"); ts && ts->IsArray())
            for (auto& e : ts->GetArray())
                c->transitions.push_back({Str(e, "from"), Str(e, "to"), Str(e, "trigger")});
        // Needs the states read above, because the first one is the fallback. Without states the
        // name is empty.
        c->defaultState = Str(j, "defaultState", c->states.empty() ? "" : c->states.front().name);
        return c;
    }
    if (t == "RenderTexture") {
        // A side of 0 or less becomes 1, and one above kMaxImageSide is cut to it, so the texture
        // has at least one pixel.
        int w = std::clamp(Int(j, "width", 256), 1, kMaxImageSide),
            h = std::clamp(Int(j, "height", 256), 1, kMaxImageSide);
        auto rt =
            std::make_shared<RenderTexture>(p.name, w, h, Int(j, "depth", 24), Str(j, "format", "ARGB32"));
        rt->antiAliasing = std::max(1, Int(j, "antiAliasing", 1));
        rt->useMipMap = Bool(j, "useMipMap");
        return rt;
    }
    if (t == "GameObjectTemplate") {
        auto tmpl = std::make_shared<GameObjectTemplate>(p.name);
        if (!ToNode(j, tmpl->root, resolve, 0)) return fail("malformed template hierarchy");
        // Only the root takes the entry's name; a child without a name keeps an empty one.
        if (tmpl->root.name.empty()) tmpl->root.name = p.name;
        return tmpl;
    }
    if (t == "AssetBundleManifest") {
        std::map<std::string, std::vector<std::string>> deps;
        if (const Json* b = Member(j, "bundles"); b && b->IsObject())
            for (auto& e : b->GetObject()) {
                // The list is created before its value is checked, so a bundle whose value isn't
                // an array still appears in GetAllAssetBundles, with no dependencies.
                auto& list = deps[e.name.GetString()];
                if (e.value.IsArray())
                    for (auto& d : e.value.GetArray())
                        if (d.IsString()) list.emplace_back(d.GetString(), d.GetStringLength());
            }
        auto m = std::make_shared<AssetBundleManifest>(p.name);
        m->SetBundles(std::move(deps));
        return m;
    }
    // BuildAsset filters the types first, so this is reached only when kJsonKinds has a name
    // without a branch above.
    return fail("unknown object type", ErrorCode::Unsupported);
}

// The kinds stored as JSON, after those with a payload of their own.
constexpr std::array<std::string_view, 6> kPlainKinds = {"TextAsset", "Texture2D", "AudioClip",
                                                         "Font",      "VideoClip", "Shader"};
// BuildAsset passes only these names to BuildJson, so a new JSON kind needs an entry here as well
// as a branch there. The count is written out and must grow with the list: too small won't
// compile, too large leaves empty names at the end.
constexpr std::array<std::string_view, 8> kJsonKinds = {"Sprite",
                                                        "UIAtlas",
                                                        "Material",
                                                        "AnimationClip",
                                                        "RuntimeAnimatorController",
                                                        "RenderTexture",
                                                        "GameObjectTemplate",
                                                        "AssetBundleManifest"};

bool IsJsonKind(const std::string& t) {
    return std::find(kJsonKinds.begin(), kJsonKinds.end(), t) != kJsonKinds.end();
}

}  // namespace

const std::vector<std::string_view>& ArchiveTypeNames() {
    // Built on the first call and then shared. The views point at string literals, so they stay
    // valid for the whole run.
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> v(kPlainKinds.begin(), kPlainKinds.end());
        v.insert(v.end(), kJsonKinds.begin(), kJsonKinds.end());
        return v;
    }();
    return all;
}

// The pointers are thrown away; calling StaticType() on each class is the point. The loads in
// AssetBundle run this before Matches looks types up by name. The static initialiser runs once,
// even when threads race to it.
void EnsureAssetTypes() {
    static const bool once = [] {
        for (const TypeInfo* t :
             {&Asset::StaticType(), &TextAsset::StaticType(), &Texture::StaticType(),
              &Texture2D::StaticType(), &RenderTexture::StaticType(), &Cubemap::StaticType(),
              &Sprite::StaticType(), &UIAtlas::StaticType(), &Material::StaticType(), &Shader::StaticType(),
              &AudioClip::StaticType(), &AnimationClip::StaticType(),
              &RuntimeAnimatorController::StaticType(), &Font::StaticType(), &VideoClip::StaticType(),
              &GameObjectTemplate::StaticType(), &AssetBundleManifest::StaticType(),
              &AssetBundle::StaticType(), &GameObject::StaticType()})
            (void)t;
        return true;
    }();
    (void)once;
}

std::string ArchiveTypeForExtension(std::string_view ext) {
    static const std::pair<const char*, const char*> table[] = {
        {".txt", "TextAsset"},
        {".json", "TextAsset"},
        {".bytes", "TextAsset"},
        {".xml", "TextAsset"},
        {".csv", "TextAsset"},
        {".lua", "TextAsset"},
        {".lang", "TextAsset"},
        {".html", "TextAsset"},
        {".htm", "TextAsset"},
        {".yaml", "TextAsset"},
        {".yml", "TextAsset"},
        {".md", "TextAsset"},
        {".png", "Texture2D"},
        {".mat", "Material"},
        {".shader", "Shader"},
        {".wav", "AudioClip"},
        {".anim", "AnimationClip"},
        {".controller", "RuntimeAnimatorController"},
        {".ttf", "Font"},
        {".otf", "Font"},
        {".rendertexture", "RenderTexture"},
        {".mp4", "VideoClip"},
        {".webm", "VideoClip"},
        {".mov", "VideoClip"},
        {".m4v", "VideoClip"},
        {".prefab", "GameObjectTemplate"},
    };
    // The extension is compared exactly, dot and case included: ".png" gives Texture2D, while
    // ".PNG", "png" and unknown ones give an empty string.
    for (auto& [e, t] : table)
        if (ext == e) return t;
    return {};
}

// Logs nothing and reports failure through p.error, so a worker can hand the outcome on. The
// payload is only viewed during the call; what p keeps is its own copy.
PreparedAsset PrepareAsset(std::string name, std::string type, std::string_view payload) {
    PreparedAsset p;
    p.name = std::move(name);
    p.type = std::move(type);
    if (p.type == "Texture2D") {
        // The decoder's own message wins. The fallback text matters because a non-empty p.error is
        // the only sign of failure that BuildAsset looks at.
        if (!DecodePng(payload, &p.width, &p.height, &p.rgba, &p.error) && p.error.empty())
            p.error = "bad PNG";
    } else if (p.type == "AudioClip") {
        // Copied because ParseWav takes a string. Afterwards either wav or error is set, which
        // BuildAsset relies on when it reads *p.wav. p.bytes gets the samples alone, without the
        // header.
        std::string all(payload);
        p.wav = ParseWav(all);
        if (!p.wav)
            p.error = "not a WAV file";
        else
            p.bytes = all.substr(p.wav->dataOffset, p.wav->dataSize);
    } else {
        // A type name that no branch knows lands here too and is turned down later by BuildAsset.
        p.bytes.assign(payload);
    }
    return p;
}

// Both the direct and the asynchronous load come here through AssetBundle::Adopt, so JSON is
// parsed in this step and not on the worker.
Result<AssetPtr> BuildAsset(PreparedAsset&& p, const RefResolver& resolve) {
    if (!p.error.empty()) return Result<AssetPtr>::Fail(ErrorCode::Malformed, p.error);
    // Refers into p, so the branches may move p's bytes and pixels out, but not its type.
    const std::string& t = p.type;
    if (t == "TextAsset") return std::make_shared<TextAsset>(p.name, std::move(p.bytes));
    if (t == "Texture2D") return std::make_shared<Texture2D>(p.name, p.width, p.height, std::move(p.rgba));
    if (t == "AudioClip") return std::make_shared<AudioClip>(p.name, *p.wav, std::move(p.bytes));
    if (t == "Font") return std::make_shared<Font>(p.name, std::move(p.bytes));
    if (t == "VideoClip") return std::make_shared<VideoClip>(p.name, std::move(p.bytes), p.name);
    if (t == "Shader") {
        // Read before the source text is moved into the Shader. The declared name beats the
        // entry's name.
        std::string declared = DeclaredShaderName(p.bytes);
        return std::make_shared<Shader>(declared.empty() ? p.name : declared, std::move(p.bytes));
    }
    // Checked before parsing, so the payload of an unknown kind is never read as JSON.
    if (!IsJsonKind(t))
        return Result<AssetPtr>::Fail(ErrorCode::Unsupported, "unknown object type '" + t + "'");
    // Lives for this call only, so whatever BuildJson keeps from it must be copied.
    rapidjson::Document doc;
    // Bounded nesting: building the asset walks the tree recursively.
    std::string err;
    if (!ParseJsonLimited(doc, p.bytes.data(), p.bytes.size(), &err))
        return Result<AssetPtr>::Fail(ErrorCode::Malformed, err);
    return BuildJson(p, doc, resolve);
}

}  // namespace engine
