// Every asset kind through qel-pack and back through the engine's reader.
#include <gtest/gtest.h>

#include "engine/assets/animation_clip.h"
#include "engine/assets/audio.h"
#include "engine/assets/bundle.h"
#include "engine/assets/material.h"
#include "engine/assets/template.h"
#include "engine/player.h"
#include "engine/resources.h"
#include "engine/scene.h"
#include "fixtures.h"

using namespace engine;
using assetfix::PackedTree;

namespace {

// A component that takes template fields and notes what it saw when it woke.
class Spinner : public MonoBehaviour, public TemplateFieldReceiver {
    ENGINE_OBJECT(Spinner)
  public:
    double speed = 0;
    std::string label;
    AssetPtr icon;
    std::vector<double> steps;
    // Stays -1 if Awake does not run, which tells a missing call apart from one made before the
    // fields were set, where it would be 0.
    double speedAtAwake = -1;
    // Takes one field per call by its name and ignores unknown names. Items are appended to steps,
    // so giving that field twice would add up.
    void ApplyTemplateField(const std::string& f, const FieldValue& v) override {
        if (f == "speed") speed = v.number;
        if (f == "label") label = v.string;
        if (f == "icon") icon = v.asset;
        if (f == "steps")
            for (auto& i : v.items) steps.push_back(i.number);
    }
    void Awake() override { speedAtAwake = speed; }
};
ENGINE_DEFINE_TYPE(Spinner, MonoBehaviour)

// One source tree holding every kind, with references inside and across bundles.
void WriteEveryKind(const PackedTree& t) {
    // With ab_dirs set to ui, the folders below ui are bundled whole: ui/atlas/common.bytes holds
    // the icons, the logo and the text together. Files outside ui, such as anim/bounce.anim, get a
    // bundle each, which is what makes the references between them cross bundles.
    t.Write("config.json", R"({"ab_dirs": ["ui"]})");
    t.Write("assets/ui/atlas/common/icons.png", assetfix::Png(8, 4, {10, 20, 30, 255}));
    t.Write("assets/ui/atlas/common/icons.png.atlas",
            R"({"sprites": [{"name": "Gold_Coin", "rect": [0, 0, 4, 4], "pivot": [0.5, 0]},
                            {"name": "gem", "rect": [4, 0, 4, 4], "border": [1, 1, 1, 1]}]})");
    // There is no .atlas file beside this one, so it is handled as a plain image and becomes a
    // single sprite.
    t.Write("assets/ui/atlas/common/logo.png", assetfix::Png(2, 3, {255, 0, 0, 128}));
    t.Write("assets/ui/atlas/common/readme.txt", "plain text\n");
    t.Write("assets/shaders/ui.shader", "Shader \"UI/Default\" { Pass { } }");
    t.Write("assets/ui/mats/button.mat",
            R"({"shader": "UI/Default", "renderQueue": 3000,
                "shaderAsset": {"$asset": "shaders/ui.shader"},
                "floats": {"_Cutoff": 0.25}, "colors": {"_Color": [1, 0.5, 0, 1]},
                "vectors": {"_Offset": [1, 2, 3, 4]},
                "textures": {"_MainTex": {"$asset": "ui/atlas/common/logo.png"}},
                "keywords": ["GRAY_ON"]})");
    t.Write("assets/sound/click.wav", assetfix::Wav(2, 22050, 11025));
    t.Write("assets/anim/bounce.anim",
            R"({"length": 1.5, "frameRate": 60, "wrapMode": "Loop",
                "events": [{"time": 0.5, "functionName": "OnHit", "intParameter": 7}],
                "curves": [{"path": "body", "property": "localPosition.y", "keys": [[0, 0], [1.5, 2]]}]})");
    t.Write(
        "assets/anim/hero.controller",
        R"({"parameters": [{"name": "attack", "type": "Trigger"}, {"name": "speed", "type": "Float", "default": 1.5},
                               {"name": "die", "type": "Trigger"}],
                "states": [{"name": "Idle"}, {"name": "Bounce", "motion": {"$asset": "anim/bounce.anim"}}],
                "transitions": [{"from": "Idle", "to": "Bounce", "trigger": "attack"}]})");
    // The length is given because the bytes start with NUL, at which a plain C string would end: 4
    // leading bytes plus 10 of text.
    t.Write("assets/fonts/main.ttf", std::string("\0\1\0\0font-bytes", 14));
    t.Write("assets/rt/minimap.rendertexture",
            R"({"width": 512, "height": 256, "depth": 16, "format": "RGB565"})");
    t.Write("assets/video/intro.mp4", "not-really-a-video");
    // Covers a sprite reference into another bundle, an inactive child and a component type that
    // does not exist, which has to be reported without losing the rest of the object.
    t.Write("assets/ui/prefabs/hud/panel.prefab",
            R"({"name": "Panel", "tag": "HUD", "layer": 5, "position": [1, 2, 3], "scale": [2, 2, 2],
                "components": [{"type": "Spinner", "fields": {"speed": 4.5, "label": "go", "steps": [1, 2],
                                "icon": {"$asset": "ui/atlas/common/icons.png", "sprite": "Gold_Coin"}}}],
                "children": [{"name": "Child", "active": false, "components": [{"type": "NoSuchComponent"}]}]})");
    // Built-in resources live beside assets, not under it, and are loaded later through Resources
    // by path instead of from a bundle opened by the test.
    t.Write("Resources/Loading/Windows/bg.png", assetfix::Png(3, 3, {0, 0, 255, 255}));
    t.Write("Resources/Loading/Windows/tips.txt", "tip");
    t.Write("Resources/Loading/icons.png", assetfix::Png(4, 4, {1, 2, 3, 4}));
    t.Write("Resources/Loading/icons.png.atlas", R"({"sprites": [{"name": "a", "rect": [0, 0, 2, 2]}]})");
}

std::shared_ptr<AssetBundle> Open(const PackedTree& t, const std::string& bundle) {
    return AssetBundle::LoadFromFile((t.resDir() / bundle).string());
}

}  // namespace

TEST(AssetRoundTrip, EveryKindSurvivesPackAndLoad) {
    // Done before loading, so that the type name Spinner in the prefab can be resolved to the
    // class.
    ComponentRegistry::Register<Spinner>();
    PackedTree t;
    WriteEveryKind(t);
    t.Pack();
    PlayerConfig cfg;
    cfg.openPrefs = false;
    cfg.streamingAssetsPath = t.pkg().string();
    Player player(cfg);

    auto manifestBundle = Open(t, "Linux");
    ASSERT_TRUE(manifestBundle);
    auto manifest = manifestBundle->LoadAsset<AssetBundleManifest>("AssetBundleManifest");
    ASSERT_TRUE(manifest);
    // Direct dependencies follow from the $asset references: the material names the shader file
    // and logo.png, which is packed in the common bundle.
    EXPECT_EQ(manifest->GetDirectDependencies("ui/mats.bytes"),
              (std::vector<std::string>{"shaders/ui.shader.bytes", "ui/atlas/common.bytes"}));
    EXPECT_EQ(manifest->GetDirectDependencies("anim/hero.controller.bytes"),
              (std::vector<std::string>{"anim/bounce.anim.bytes"}));
    EXPECT_TRUE(manifest->GetDirectDependencies("ui/atlas/common.bytes").empty());

    auto common = Open(t, "ui/atlas/common.bytes");
    ASSERT_TRUE(common);
    auto text = common->LoadAsset<TextAsset>("readme");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "plain text\n");

    auto tex = common->LoadAsset<Texture2D>("icons");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 8);
    EXPECT_EQ(tex->height(), 4);
    EXPECT_EQ(tex->GetPixel32(7, 3), (Color32{10, 20, 30, 255}));
    // The image and its atlas share the name icons; the requested type picks between them.
    auto atlas = common->LoadAsset<UIAtlas>("icons");
    ASSERT_TRUE(atlas);
    // Compares pointers: the atlas has to refer to the texture already loaded, not to a second
    // copy.
    EXPECT_EQ(atlas->texture, tex);
    ASSERT_EQ(atlas->sprites.size(), 2u);
    auto coin = atlas->GetSprite("Gold_Coin");
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->texture(), tex);
    EXPECT_EQ(coin->rect(), (Rect{0, 0, 4, 4}));
    EXPECT_EQ(coin->pivot(), (Vector2{0.5f, 0}));
    EXPECT_EQ(atlas->GetSprite("gem")->border(), (Vector4{1, 1, 1, 1}));
    EXPECT_EQ(common->LoadAsset<Sprite>("gold_coin"), coin) << "objects load once";
    // A plain image also loads as one sprite covering it.
    auto logoSprite = common->LoadAsset<Sprite>("logo");
    ASSERT_TRUE(logoSprite);
    EXPECT_EQ(logoSprite->rect(), (Rect{0, 0, 2, 3}));
    // Gold_Coin, gem and logo: an image with an .atlas gives the sprites listed there and none for
    // the whole image.
    EXPECT_EQ(common->LoadAllAssets(Sprite::StaticType()).size(), 3u);

    // The material refers into two other bundles, which must be loaded first.
    auto shaders = Open(t, "shaders/ui.shader.bytes");
    auto mats = Open(t, "ui/mats.bytes");
    ASSERT_TRUE(shaders && mats);
    auto mat = mats->LoadAsset<Material>("button");
    ASSERT_TRUE(mat);
    EXPECT_EQ(mat->shaderName(), "UI/Default");
    ASSERT_TRUE(mat->shader);
    EXPECT_EQ(mat->shader->name(), "UI/Default");
    EXPECT_EQ(mat->renderQueue, 3000);
    EXPECT_FLOAT_EQ(mat->GetFloat("_Cutoff"), 0.25f);
    EXPECT_EQ(mat->GetColor("_Color"), (Color{1, 0.5f, 0, 1}));
    EXPECT_EQ(mat->GetVector("_Offset"), (Vector4{1, 2, 3, 4}));
    // Pointer equality again, this time across bundles: the reference in ui/mats.bytes ends at the
    // object that the common bundle hands out.
    EXPECT_EQ(mat->GetTexture("_MainTex"), common->LoadAsset<Texture2D>("logo"));
    EXPECT_TRUE(mat->IsKeywordEnabled("GRAY_ON"));

    auto sound = Open(t, "sound/click.wav.bytes");
    auto clip = sound->LoadAsset<AudioClip>("click");
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->channels(), 2);
    EXPECT_EQ(clip->frequency(), 22050);
    EXPECT_EQ(clip->bitsPerSample(), 16);
    EXPECT_EQ(clip->samples(), 11025);
    // 11025 frames at 22050 per second make 0.5 s. Each frame is 2 channels of 2 bytes, hence the
    // 11025 * 4 bytes of data.
    EXPECT_FLOAT_EQ(clip->length(), 0.5f);
    EXPECT_EQ(clip->pcm().size(), 11025u * 4);

    auto animBundle = Open(t, "anim/bounce.anim.bytes");
    auto ctrlBundle = Open(t, "anim/hero.controller.bytes");
    auto anim = animBundle->LoadAsset<AnimationClip>("bounce");
    ASSERT_TRUE(anim);
    EXPECT_FLOAT_EQ(anim->length, 1.5f);
    EXPECT_EQ(anim->wrapMode, WrapMode::Loop);
    ASSERT_EQ(anim->events.size(), 1u);
    EXPECT_EQ(anim->events[0].functionName, "OnHit");
    EXPECT_EQ(anim->events[0].intParameter, 7);
    ASSERT_EQ(anim->curves.size(), 1u);
    EXPECT_EQ(anim->curves[0].keys.size(), 2u);
    auto ctrl = ctrlBundle->LoadAsset<RuntimeAnimatorController>("hero");
    ASSERT_TRUE(ctrl);
    // speed is a Float parameter and is left out of the triggers, which keep their source order.
    EXPECT_EQ(ctrl->triggers(), (std::vector<std::string>{"attack", "die"}));
    EXPECT_EQ(ctrl->FindState("Bounce")->motion, anim);
    // The source names no default state, and the first one listed is taken.
    EXPECT_EQ(ctrl->defaultState, "Idle");

    // The bundle pointer is a temporary that ends with this statement, while the font is used
    // after it, so an asset must stay usable without the caller holding its bundle.
    auto font = Open(t, "fonts/main.ttf.bytes")->LoadAsset<Font>("main");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->bytes(), std::string("\0\1\0\0font-bytes", 14));
    auto rt = Open(t, "rt/minimap.rendertexture.bytes")->LoadAsset<RenderTexture>("minimap");
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->width(), 512);
    EXPECT_EQ(rt->height(), 256);
    EXPECT_EQ(rt->depth(), 16);
    EXPECT_EQ(rt->format(), "RGB565");
    auto video = Open(t, "video/intro.mp4.bytes")->LoadAsset<VideoClip>("intro");
    ASSERT_TRUE(video);
    EXPECT_EQ(video->bytes(), "not-really-a-video");

    auto prefabs = Open(t, "ui/prefabs/hud.bytes");
    ASSERT_TRUE(prefabs);
    // A request for GameObject is answered with a GameObjectTemplate, which the unchecked cast
    // relies on; TypeChecksFollowInheritance tests that rule by type name.
    auto tmpl =
        std::static_pointer_cast<GameObjectTemplate>(prefabs->LoadAsset("panel", GameObject::StaticType()));
    ASSERT_TRUE(tmpl);
    // Created before Instantiate, so that the message about the unknown component is caught.
    assetfix::ConsoleRecorder rec;
    GameObject* go = Instantiate(tmpl.get());
    ASSERT_TRUE(go);
    EXPECT_EQ(go->name(), "Panel(Clone)");
    EXPECT_EQ(go->tag(), "HUD");
    EXPECT_EQ(go->layer(), 5);
    EXPECT_EQ(go->transform()->localPosition(), (Vector3{1, 2, 3}));
    EXPECT_EQ(go->transform()->localScale(), (Vector3{2, 2, 2}));
    auto* spinner = go->GetComponent<Spinner>();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->speedAtAwake, 4.5) << "fields are set before Awake";
    EXPECT_EQ(spinner->label, "go");
    EXPECT_EQ(spinner->steps, (std::vector<double>{1, 2}));
    // The icon has to be the very sprite object loaded from the common bundle above, not an equal
    // copy.
    EXPECT_EQ(spinner->icon, coin);
    // The child exists although it is inactive and its one component is unknown: a bad component
    // costs one message, not the object.
    Transform* child = go->transform()->Find("Child");
    ASSERT_TRUE(child);
    EXPECT_FALSE(child->gameObject()->activeSelf());
    EXPECT_EQ(rec.Count("NoSuchComponent"), 1);

    // Built-in resources: paths without extension, any letter case.
    auto bg = Resources::Load<Texture2D>("Loading/Windows/bg");
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->width(), 3);
    EXPECT_EQ(Resources::Load<TextAsset>("loading/windows/tips")->text(), "tip");
    EXPECT_FALSE(Resources::Load<TextAsset>("Loading/Windows/bg")) << "type must match";
    // bg.png counts twice, as a texture and as the sprite covering it; tips.txt is the third.
    EXPECT_EQ(Resources::LoadAll("Loading/Windows", Asset::StaticType()).size(),
              3u);  // texture, sprite, text
    // The path names a file here, not a folder, and the .atlas beside the image leaves just the
    // sprite a.
    auto atlasSprites = Resources::LoadAll("Loading/icons", Sprite::StaticType());
    ASSERT_EQ(atlasSprites.size(), 1u);
    EXPECT_EQ(atlasSprites[0]->name(), "a");
}

TEST(AssetRoundTrip, TypeChecksFollowInheritance) {
    PackedTree t;
    // A plain image gives two objects with one name, a Texture2D and a Sprite, so the requested
    // type decides the result.
    t.Write("assets/img.png", assetfix::Png(1, 1, {}));
    t.Write("assets/p.prefab", R"({"name": "P"})");
    t.Pack();
    auto img = AssetBundle::LoadFromFile((t.resDir() / "img.png.bytes").string());
    auto p = AssetBundle::LoadFromFile((t.resDir() / "p.prefab.bytes").string());
    ASSERT_TRUE(img && p);
    // The bundle pointers are borrowed from img and p, which outlive the table. Asking for a base
    // type accepts a derived object, and the first match in archive order wins: Object therefore
    // gives the Sprite, but Texture gives the Texture2D.
    struct Case {
        AssetBundle* bundle;
        const char* name;
        const TypeInfo& type;
        const char* expect;  // type name of the result, or "" for none
    } cases[] = {
        {img.get(), "img", Texture::StaticType(), "Texture2D"},
        {img.get(), "img", Object::StaticType(), "Sprite"},  // archive order: Sprite before Texture2D
        {img.get(), "IMG", Sprite::StaticType(), "Sprite"},
        {img.get(), "img", Material::StaticType(), ""},
        {img.get(), "nope", Texture2D::StaticType(), ""},
        {p.get(), "p", GameObject::StaticType(), "GameObjectTemplate"},
        {p.get(), "p", Texture::StaticType(), ""},
    };
    for (auto& c : cases) {
        AssetPtr a = c.bundle->LoadAsset(c.name, c.type);
        // A null result is turned into an empty name, so misses and hits share one comparison.
        EXPECT_EQ(a ? a->GetType().name : "", std::string(c.expect)) << c.name << " as " << c.type.name;
    }
}
