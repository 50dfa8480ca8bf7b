// Territory overlay, fog mask, screen effects and scene helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/ConsoleCapture.h"
#include "common/GoldenImage.h"
#include "common/TempDir.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/render/graphics.h"
#include "engine/render/mesh.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render_settings.h"
#include "render/AnimationHelper.h"
#include "render/CaptureCamera.h"
#include "render/ColorAdjustEffect.h"
#include "render/ColorCorrectionUpdator.h"
#include "render/DOPathWrapper.h"
#include "render/Extensions.h"
#include "render/FastFogUploader.h"
#include "render/RapidBlurEffect.h"
#include "render/Rotation.h"
#include "render/SceneLightMapSetting.h"
#include "render/TerritoryGenerator.h"
#include "support/QELUtils.h"

using namespace engine;

namespace {

const std::string kGolden = QEL_RENDER_GOLDEN_DIR;

// Gives each case a small screen, a running player with its data folder in a temporary directory,
// and clean shader globals. Screen size, SystemInfo and the globals are process-wide, so TearDown
// has to put them back or later cases would see them.
struct Scene : ::testing::Test {
    void SetUp() override {
        Screen::width = 64;
        Screen::height = 48;
        PlayerConfig cfg;
        cfg.openPrefs = false;
        cfg.persistentDataPath = tmp.path().string();
        player = std::make_unique<Player>(cfg);
        Shader::ResetGlobals();
    }
    void TearDown() override {
        // The player goes first, while the screen size and system info it ran with are still in
        // place.
        player.reset();
        Screen::width = 1280;
        Screen::height = 720;
        SystemInfo::Get() = saved;
        Shader::ResetGlobals();
    }
    qeltest::TempDir tmp{"render"};
    // Copied when the fixture is constructed, before SetUp or a case can change it.
    SystemInfo saved = SystemInfo::Get();
    std::unique_ptr<Player> player;
};

std::shared_ptr<Texture2D> White(int n = 8) {
    auto t = std::make_shared<Texture2D>("white", n, n, TextureFormat::RGBA32, false);
    // Sets alpha to 255 along with the colours, so the texture is opaque.
    std::memset(t->mutablePixels().data(), 255, t->mutablePixels().size());
    return t;
}

// ---- fog ----

struct Fog : Scene {
    FastFogUploader* fog = nullptr;
    void SetUp() override {
        Scene::SetUp();
        fog = GameObject::Create("fog")->AddComponent<FastFogUploader>();
        fog->InitNew(8, 4);
    }
    Color32 Tex(int x, int y) const { return fog->Tex->GetPixel32(x, y); }
    // Reads alpha in the CPU buffer, while Tex() reads the texture; comparing the two shows what
    // has been uploaded. Pixel (6, 2) of the 8-wide map is byte (2 * 8 + 6) * 4 + 3 = 91.
    uint8_t Raw(int x, int y) const { return fog->raw[(y * fog->Width + x) * 4 + 3]; }
};

TEST_F(Fog, InitNewMakesAClearedUploadedTextureAndReusesTheBufferOfTheSameSize) {
    ASSERT_TRUE(fog->Tex);
    EXPECT_EQ(fog->Tex->format(), TextureFormat::RGBA32);
    EXPECT_FALSE(fog->Tex->mipmap());
    EXPECT_EQ(fog->Tex->wrapMode, TextureWrapMode::Clamp);
    EXPECT_EQ(fog->Tex->filterMode, FilterMode::Bilinear);
    EXPECT_EQ(fog->Tex->uploadCount(), 1);
    // Fills the buffer with nines so that the zero found after the next InitNew proves that a
    // reused buffer is cleared.
    fog->Clear(9, 9, 9, 9);
    const uint8_t* before = fog->raw.data();
    // 8 * 4 and 4 * 8 pixels both need 128 bytes, so the storage stays where it is while width and
    // height swap.
    fog->InitNew(4, 8);  // same byte size
    EXPECT_EQ(fog->raw.data(), before);
    EXPECT_EQ(fog->Width, 4);
    EXPECT_EQ(fog->raw[0], 0);
    fog->InitNew(5, 5);
    EXPECT_EQ(fog->raw.size(), 100u);
}

TEST_F(Fog, SquaresArePaintedInTheBufferOnlyUntilApply) {
    // Centres are a flat list of x, y pairs with one radius for each. Radius 2 at the origin
    // paints the whole square up to (2, 2), a corner that a true circle would leave out, and the
    // part at negative coordinates is cut off.
    fog->DrawCircles(std::vector<double>{0, 0}, std::vector<double>{2}, 1, 2, 3, 200);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(Raw(x, y), (x <= 2 && y <= 2) ? 200 : 0) << x << "," << y;
    EXPECT_EQ(Tex(1, 1).a, 0) << "not uploaded yet";
    fog->Apply();
    EXPECT_EQ(Tex(1, 1), (Color32{1, 2, 3, 200}));
    EXPECT_EQ(fog->Tex->uploadCount(), 2);
    // Halves round to even; the shape count is the smaller list; r <= 0 paints nothing.
    fog->Clear(0, 0, 0, 0);
    // Three centres but two radii, so (7, 3) is not used. The first centre, (5.5, 1.5), rounds to
    // (6, 2), which is the pixel checked next.
    fog->DrawCircles(std::vector<double>{5.5, 1.5, 0, 0, 7, 3}, std::vector<double>{0.5, 0}, 0, 0, 0, 99);
    EXPECT_EQ(Raw(6, 2), 0) << "radius 0.5 rounds to 0";
    // 4.5 rounds down to 4 and 1.5 up to 2, so radius 1 covers x 3 to 5 and y 1 to 3. Rounding
    // halves up would give 5 and paint x = 6.
    fog->DrawCircles(std::vector<double>{4.5, 1.5}, std::vector<double>{1}, 0, 0, 0, 99);
    EXPECT_EQ(Raw(3, 1), 99);
    EXPECT_EQ(Raw(5, 3), 99);
    EXPECT_EQ(Raw(6, 1), 0);
    // Missing tables, non-finite and huge values do nothing.
    fog->Clear(0, 0, 0, 0);
    fog->DrawCircles(std::nullopt, std::vector<double>{1}, 0, 0, 0, 1);
    fog->DrawCircles(std::vector<double>{1, 1}, std::nullopt, 0, 0, 0, 1);
    // NaN and 1e300 have no int value, and converting them unchecked would be undefined behaviour.
    fog->DrawCircles(std::vector<double>{NAN, 1, 1e300, 1, 2147483647.0, 2},
                     std::vector<double>{1, 1, 2147483647.0}, 0, 0, 0, 1);
    // The right edge comes to -2147483648 + 2147483647 = -1, one pixel left of the map.
    fog->DrawCircles(std::vector<double>{-2147483648.0, 0}, std::vector<double>{2147483647.0}, 0, 0, 0, 1);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(fog->raw[i * 4 + 3], 0) << i;
}

TEST_F(Fog, SetPixelOutsideAndApplyRectEdges) {
    // Without a check on x this would land on the next row: index 0 * 8 + 8 is pixel (0, 1). The
    // other two calls would write before and behind the buffer.
    fog->SetPixel(8, 0, 1, 1, 1, 1);
    fog->SetPixel(-1, 0, 1, 1, 1, 1);
    fog->SetPixel(0, 4, 1, 1, 1, 1);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(fog->raw[i * 4], 0);
    // Changes the buffer alone, so alpha 255 in the texture marks exactly the pixels that
    // ApplyRect has uploaded.
    fog->Clear(0, 0, 0, 255);
    fog->ApplyRect(2, 0, 0, 2);  // w = 0: a one-pixel column
    EXPECT_EQ(Tex(2, 0).a, 255);
    EXPECT_EQ(Tex(2, 1).a, 255);
    EXPECT_EQ(Tex(2, 2).a, 0);
    EXPECT_EQ(Tex(3, 0).a, 0);
    fog->ApplyRect(6, 3, 10, 10);  // cut at the edge
    EXPECT_EQ(Tex(7, 3).a, 255);
    EXPECT_EQ(Tex(5, 3).a, 0);
    fog->ApplyRect(-5, 100, 1, 1);  // clamped to (0, 3)
    EXPECT_EQ(Tex(0, 3).a, 255);
    // One upload from InitNew and one for each of the three ApplyRect calls.
    EXPECT_EQ(fog->Tex->uploadCount(), 4);
}

TEST_F(Fog, BadSizesAndTexturesAreRefused) {
    // 2^20 by 2^20 pixels of four bytes are 2^42 bytes, far beyond a 32-bit size. After every
    // refusal the old 8 by 4 map must still be there, 128 bytes long.
    for (auto [w, h] : {std::pair{0, 4}, {-1, 4}, {4, -7}, {1 << 20, 1 << 20}}) {
        fog->InitNew(w, h);
        EXPECT_EQ(fog->Width, 8);
        EXPECT_EQ(fog->raw.size(), 128u);
    }
    fog->InitWithTexture(nullptr);
    EXPECT_EQ(fog->Width, 8);
    // Not RGBA32: adopted; uploads convert.
    auto rgb = std::make_shared<Texture2D>("rgb", 2, 2, TextureFormat::RGB24, false);
    rgb->SetPixel32(1, 1, {5, 6, 7, 255});
    fog->InitWithTexture(rgb);
    EXPECT_EQ(fog->Width, 2);
    // Adopting a texture copies its pixels into the buffer, so later painting adds to the picture
    // instead of erasing it. Nothing is uploaded by that, as the zero count below shows.
    EXPECT_EQ(fog->raw[(1 * 2 + 1) * 4], 5);
    EXPECT_EQ(rgb->uploadCount(), 0);
    fog->SetPixel(0, 0, 1, 2, 3, 4);
    fog->Apply();
    EXPECT_EQ(rgb->GetPixel32(0, 0), (Color32{1, 2, 3, 4}));
    EXPECT_EQ(rgb->uploadCount(), 1);
}

// ---- territory ----

struct Territory : Scene {
    TerritoryGenerator* gen = nullptr;
    MeshRenderer* layerRenderer = nullptr;
    GameObject* tmpl = nullptr;
    // Builds the scene up to the point before the generator starts; the first player step then
    // runs its setup. Cases may still change the public fields between Build and that step.
    void Build(Vector2 camSize = {3.2f, 2.4f}) {
        LayerMask::SetLayerName(9, "OutlineMesh");
        tmpl = GameObject::Create("Rhombus");
        // The tile and its child share layer 8, from which the generator's camera mask 1 << 8 is
        // expected to follow.
        tmpl->SetLayer(8);
        auto* child = GameObject::Create("renderer", tmpl->transform());
        child->SetLayer(8);
        auto* sr = child->AddComponent<SpriteRenderer>();
        sr->sprite =
            std::make_shared<Sprite>("r", White(), Rect{0, 0, 8, 8}, Vector2{0.5f, 0.5f}, Vector4{}, 10.0f);
        // The template stays inactive so that it is not drawn itself; tiles made from it are
        // switched on when added.
        tmpl->SetActive(false);
        auto* layer = GameObject::Create("TerritoryLayer");
        layer->AddComponent<MeshFilter>()->sharedMesh = Mesh::Quad();
        layerRenderer = layer->AddComponent<MeshRenderer>();
        layerRenderer->SetSharedMaterial(std::make_shared<Material>(Shader::Find("Unlit/Transparent")));
        auto* host = GameObject::Create("Territory");
        // Tiles lie at z = 0, so the camera has to stand back from them.
        host->transform()->SetPosition({0, 0, -10});
        gen = host->AddComponent<TerritoryGenerator>();
        // The fractions are there to be cut off: the texture comes out as 32 by 24.
        gen->TextureSize = {32.7f, 24.2f};
        gen->CameraSize = camSize;
        gen->RhombusPrimitive2 = tmpl;
        gen->TerritoryLayer = layer;
        // Supplies depth 16 and the format tag; its own 8 by 8 size is not taken over.
        gen->RenderTex = std::make_shared<RenderTexture>("tmpl", 8, 8, 16, "ARGB32");
    }
};

TEST_F(Territory, StartSetsUpTextureCameraRootAndMaterial) {
    Build();
    player->Step(1.0 / 30);
    auto tex = gen->texture();
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 32);
    EXPECT_EQ(tex->height(), 24);
    EXPECT_EQ(tex->depth(), 16);
    EXPECT_EQ(tex->formatTag(), RenderTextureFormat::ARGB32);
    Camera* cam = gen->GetCamera();
    ASSERT_NE(cam, nullptr);
    // A depth this low draws the territory before the other cameras, so its texture is ready when
    // the layer shows it.
    EXPECT_EQ(cam->depth, -1000);
    EXPECT_EQ(cam->cullingMask, 1 << 8);
    EXPECT_TRUE(cam->orthographic);
    EXPECT_FLOAT_EQ(cam->orthographicSize, 2.4f);
    EXPECT_FLOAT_EQ(cam->aspect(), 3.2f / 2.4f);
    EXPECT_EQ(cam->targetTexture, tex);
    EXPECT_EQ(cam->clearFlags, CameraClearFlags::SolidColor);
    EXPECT_EQ(cam->backgroundColor, (Color{0, 0, 0, 0}));
    EXPECT_FALSE(cam->allowHDR);
    EXPECT_FALSE(cam->allowMSAA);
    EXPECT_EQ(layerRenderer->material()->GetTexture("_MainTex"), tex);
    GameObject* root = GameObject::Find("RhombusRoot");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->layer(), 9);
}

TEST_F(Territory, FormatFallsBackToRgb565ThenPackedFloat) {
    struct Case {
        std::set<std::string> supported;
        RenderTextureFormat expect;
    } cases[] = {
        {{"RGB565", "RGB111110Float"}, RenderTextureFormat::RGB565},
        {{"RGB111110Float"}, RenderTextureFormat::RGB111110Float},
        {{}, RenderTextureFormat::ARGB32},
    };
    for (auto& c : cases) {
        SystemInfo::Get().renderTextureFormats = c.supported;
        Build();
        player->Step(1.0 / 30);
        EXPECT_EQ(gen->texture()->formatTag(), c.expect);
        gen->Dispose();
    }
}

TEST_F(Territory, TilesArePooledFirstInFirstOutAndShowInTheTexture) {
    Build();
    player->Step(1.0 / 30);
    int a = gen->AddRhombus({-1, 0, 0}, {1, 0, 0, 1}, 1);
    GameObject* tileA = gen->GetRhombus(a);
    ASSERT_NE(tileA, nullptr);
    EXPECT_TRUE(tileA->activeSelf());
    gen->RemoveRhombus(a);
    EXPECT_FALSE(tileA->activeSelf());
    EXPECT_EQ(gen->GetRhombus(a), nullptr);
    gen->RemoveRhombus(a);      // twice: nothing
    gen->RemoveRhombus(12345);  // never returned: nothing
    // Removing the same tile twice, or an unknown id, must not add to the pool; otherwise one tile
    // could be handed out for two ids.
    EXPECT_EQ(gen->pooledCount(), 1u);
    int again = gen->AddRhombus({1, 0.5f, 0}, {0, 0, 1, 1}, 2);
    // The id belongs to the tile, so reuse gives back the same number along with the same object,
    // which then has to take the new position and scale.
    EXPECT_EQ(again, a);
    EXPECT_EQ(gen->GetRhombus(again), tileA);
    EXPECT_EQ(tileA->transform()->position(), (Vector3{1, 0.5f, 0}));
    EXPECT_EQ(tileA->transform()->localScale(), (Vector3{2, 2, 2}));
    int b = gen->AddRhombus({0, 0, 0}, {0, 1, 0, 1}, 1);
    int c = gen->AddRhombus({0, 0, 0}, {0, 1, 0, 1}, 1);
    // c is removed before b, so first in, first out must return c, while a stack would return b.
    gen->RemoveRhombus(c);
    gen->RemoveRhombus(b);
    EXPECT_EQ(gen->AddRhombus({0, 0, 0}, {1, 1, 1, 1}, 1), c) << "first pooled comes back first";
    gen->RemoveRhombus(gen->AddRhombus({0, 0, 0}, {1, 1, 1, 1}, 1));
    // Draw: one red tile in view, one far outside.
    gen->RemoveRhombus(again);
    // All three tiles are now pooled and inactive, so the frame below shows the two added next and
    // nothing left over.
    gen->RemoveRhombus(c);
    int red = gen->AddRhombus({-1, 0, 0}, {1, 0, 0, 1}, 1);
    gen->AddRhombus({40, 0, 0}, {0, 1, 0, 1}, 1);
    player->Step(1.0 / 30);
    auto& px = gen->texture()->pixels();
    EXPECT_TRUE(qeltest::MatchesGolden(kGolden, "territory_tiles", 32, 24, px));
    // The view is 6.4 units wide over 32 pixels, five pixels per unit, so x = -1 falls on column
    // 16 - 5 = 11. Row 12 is the middle of the 24.
    EXPECT_EQ(px[(12 * 32 + 11) * 4], 255) << "red tile at x = -1";
    EXPECT_EQ(px[(12 * 32 + 11) * 4 + 3], 255);
    EXPECT_EQ(px[(2 * 32 + 30) * 4 + 3], 0) << "cleared to transparent black";
    EXPECT_NE(gen->GetRhombus(red), nullptr);
}

TEST_F(Territory, DisposeForgetsTilesSoReuseGetsFreshOnes) {
    Build();
    player->Step(1.0 / 30);
    int a = gen->AddRhombus({0, 0, 0}, {1, 1, 1, 1}, 1);
    // Leaves one tile pooled beside the live one, so Dispose has to forget both kinds.
    gen->RemoveRhombus(gen->AddRhombus({0, 0, 0}, {1, 1, 1, 1}, 1));
    gen->Dispose();
    player->Step(1.0 / 30);  // destruction at the end of the frame
    EXPECT_EQ(gen->GetRhombus(a), nullptr);
    EXPECT_EQ(gen->pooledCount(), 0u);
    int b = gen->AddRhombus({0, 0, 0}, {1, 1, 1, 1}, 1);
    GameObject* tile = gen->GetRhombus(b);
    ASSERT_NE(tile, nullptr);
    // A pool that still held the old tile would return a destroyed object here.
    EXPECT_FALSE(tile->IsDestroyed());
    EXPECT_EQ(tile->transform()->parent()->gameObject()->name(), "RhombusRoot");
}

TEST_F(Territory, ZeroCameraHeightAndHugeTextureAreGuarded) {
    Build({3, 0});
    // Neither number can be cast to int as it is: 1e12 is out of range and NaN has no value. They
    // end up as the largest texture size and as 1.
    gen->TextureSize = {1e12f, NAN};
    player->Step(1.0 / 30);
    EXPECT_EQ(gen->texture()->width(), SystemInfo::Get().maxTextureSize);
    EXPECT_EQ(gen->texture()->height(), 1);
    // 3 / 0 would give an infinite aspect and spoil the projection.
    EXPECT_TRUE(std::isfinite(gen->GetCamera()->aspect()));
    player->Step(1.0 / 30);  // renders without dividing by zero
}

// ---- screen effects ----

TEST_F(Scene, ColorCorrectionPublishesLightsMasksAndCubes) {
    auto* root = GameObject::Create("root");
    auto* ccu = root->AddComponent<ColorCorrectionUpdator>();
    auto* sun = GameObject::Create("sun", root->transform())->AddComponent<Light>();
    sun->type = LightType::Directional;
    sun->color = {0.5f, 1, 0, 1};
    sun->intensity = 2;
    std::vector<Light*> points;
    for (int i = 0; i < 8; ++i) {
        auto* l = GameObject::Create("p" + std::to_string(i), root->transform())->AddComponent<Light>();
        // Position and range differ from the defaults so that they can be found again in the
        // published arrays; a mask of 0 means that no layer is lit until the lines below.
        l->type = LightType::Point;
        l->range = 10;
        l->cullingMask = 0;
        l->transform()->SetPosition({float(i), 0, 0});
        points.push_back(l);
    }
    // Lights 1, 4 and 6 reach layer 3. Light 6 later gets layer 5 as well, added with |= so that
    // it keeps this one.
    points[1]->cullingMask = points[4]->cullingMask = points[6]->cullingMask = 1 << 3;
    points[7]->SetEnabled(false);
    auto mat = std::make_shared<Material>("m", "Custom/LinearColor");
    auto make = [&](int layer) {
        auto* go = GameObject::Create("r", root->transform());
        go->SetLayer(layer);
        auto* r = go->AddComponent<MeshRenderer>();
        r->SetSharedMaterial(mat);
        return r;
    };
    auto* three = make(3);
    auto* five = make(5);
    for (int i : {0, 2, 3, 5, 6}) points[i]->cullingMask |= 1 << 5;
    ccu->ForceEnableCustomEnv = true;
    ccu->EnvCube = std::make_shared<Cubemap>("env", 16);
    ccu->UpdateShaderGlobals();
    MaterialPropertyBlock b;
    three->GetPropertyBlock(b);
    // A light is stored as its index plus 2, and 1 marks a free slot: lights 1, 4 and 6 give 3, 6,
    // 8 and one spare.
    EXPECT_EQ(b.GetVector("PointLightsMask"), (Vector4{3, 6, 8, 1}));
    five->GetPropertyBlock(b);
    // Lights 0, 2, 3, 5 and 6 all reach layer 5, but the vector has four places, so light 6 is
    // dropped.
    EXPECT_EQ(b.GetVector("PointLightsMask"), (Vector4{2, 4, 5, 7})) << "only the first four";
    Vector4 main = Shader::GetGlobalVector("MainLightColor_LC");
    EXPECT_FLOAT_EQ(main.x, 1.0f);
    // Colour times intensity is raised to 2.2: red is 0.5 * 2 = 1 and stays 1, green is 1 * 2 and
    // becomes 2^2.2.
    EXPECT_FLOAT_EQ(main.y, std::pow(2.0f, 2.2f));
    EXPECT_FLOAT_EQ(main.w, 1.0f);
    auto atten = Shader::GetGlobalVectorArray("PointLightsLocation_attenArray");
    ASSERT_EQ(atten.size(), 8u);
    EXPECT_EQ(atten[2], (Vector4{2, 0, 0, 0.25f}));
    // The slot stays in the array, so the indexes of the other lights do not move; its position of
    // x = 7 is not published.
    EXPECT_EQ(atten[7], (Vector4{0, 0, 0, 1})) << "disabled light";
    EXPECT_EQ(Shader::GetGlobalVectorArray("PointLightsColor_LC")[7], (Vector4{0, 0, 0, 0}));
    EXPECT_TRUE(Shader::IsKeywordEnabled("POINT_LIGHT_EIGHT"));
    EXPECT_TRUE(Shader::IsKeywordEnabled("FORCE_USE_CUSOMT_ENV"));
    EXPECT_EQ(Shader::GetGlobalTexture("Custom_SpecCube"), ccu->EnvCube);
    EXPECT_EQ(sun->renderMode, LightRenderMode::ForcePixel);
    // Globals keep their value between calls, so a sun that is switched off has to be overwritten
    // with zero and the keyword switched off explicitly.
    sun->SetEnabled(false);
    ccu->ForceEnableCustomEnv = false;
    ccu->UpdateShaderGlobals();
    EXPECT_EQ(Shader::GetGlobalVector("MainLightColor_LC"), (Vector4{0, 0, 0, 0}));
    EXPECT_FALSE(Shader::IsKeywordEnabled("FORCE_USE_CUSOMT_ENV"));
    EXPECT_EQ(ccu->PointLights.size(), 8u) << "a refresh does not collect twice";
}

TEST_F(Scene, BlurSizesQueueAndReplacedImages) {
    auto* go = GameObject::Create("blurcam");
    auto* cam = go->AddComponent<Camera>();
    auto* blur = go->AddComponent<RapidBlurEffect>();
    player->Step(1.0 / 30);
    ASSERT_TRUE(blur->CurShader);
    auto img = std::make_shared<Texture2D>("src", 1080, 1920, TextureFormat::RGBA32, false);
    // Blurring serves the renderers queued by setBlurImg. With an empty queue the call returns
    // without making an image.
    blur->startBlurImg(img);
    EXPECT_FALSE(blur->blurred()) << "nothing queued: nothing done";
    auto* target = GameObject::Create("ui")->AddComponent<MeshRenderer>();
    target->SetSharedMaterial(std::make_shared<Material>(Shader::Find("UI/Default")));
    cam->SetEnabled(false);
    // Queues the renderer and wakes the camera, which was switched off just before to make that
    // visible.
    blur->setBlurImg(target);
    EXPECT_TRUE(cam->enabled());
    blur->startBlurImg(img);
    auto first = blur->blurred();
    ASSERT_TRUE(first);
    // The default shift is 2: 1080 >> 2 = 270 and 1920 >> 2 = 480.
    EXPECT_EQ(first->width(), 270);
    EXPECT_EQ(first->height(), 480);
    EXPECT_EQ(target->material()->mainTexture(), first);
    // A blur uses up the queue, which is why the calls below queue the target again each time.
    EXPECT_TRUE(blur->texList.empty());
    auto wide = std::make_shared<Texture2D>("src", 1082, 1930, TextureFormat::RGBA32, false);
    blur->setBlurImg(target);
    blur->startBlurImg(wide);
    EXPECT_EQ(blur->blurred()->width(), 270);
    EXPECT_EQ(blur->blurred()->height(), 482) << "1930 >> 2 = 482";
    EXPECT_TRUE(first->IsDestroyed()) << "the replaced image is freed";
    blur->DownSampleNum = 1000;
    blur->setBlurImg(target);
    blur->startBlurImg(wide);
    // Shifting an int by 1000 would be undefined, so the shift has to be limited first.
    EXPECT_EQ(blur->blurred()->width(), 1082 >> RapidBlurEffect::MAX_DOWN_SAMPLE) << "clamped";
    // The camera's image-effect step blurs once and switches the camera off.
    blur->DownSampleNum = 2;
    blur->setBlurImg(target);
    player->Step(1.0 / 30);
    EXPECT_FALSE(cam->enabled());
    // This time the source is the 64-pixel screen: 64 >> 2 = 16.
    EXPECT_EQ(blur->blurred()->width(), 16);
    EXPECT_EQ(target->material()->mainTexture(), blur->blurred());
}

TEST_F(Scene, ColorAdjustCopiesThroughTheBlendMaterial) {
    auto* go = GameObject::Create("cam");
    auto* cam = go->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {1, 1, 1, 1};
    auto* fx = go->AddComponent<ColorAdjustEffect>();
    fx->shader = Shader::Find("Hidden/ColorAdjust");
    fx->BlendColorB = 0.5f;
    player->Step(1.0 / 30);
    auto& px = Graphics::ScreenImage()->pixels();
    // Half of 255 is 127.5, rounded to 128.
    EXPECT_EQ(px[0], 128);
    EXPECT_EQ(cam->targetTexture, nullptr);
    EXPECT_EQ(fx->_Material()->GetFloat("_BlendColorB"), 0.5f);
    // Without a supported shader: an unchanged copy.
    fx->shader->isSupported = false;
    player->Step(1.0 / 30);
    // `px` refers to the screen image itself, so it shows the new frame without being fetched
    // again.
    EXPECT_EQ(px[0], 255);
    // The shader came from Find and may be shared, so the flag is put back for later cases.
    fx->shader->isSupported = true;
}

// A file that is missing gives an empty string, so callers have to check for that before they
// compare contents.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Scene, CaptureWritesTheFileAndReportsItsMd5) {
    auto* cam = GameObject::Create("cam")->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0, 1, 0, 1};
    std::string md5;
    std::optional<std::vector<uint8_t>> bytes;
    int calls = 0;
    CaptureCallback cb = [&](const std::string& m, const std::optional<std::vector<uint8_t>>& b) {
        ++calls, md5 = m, bytes = b;
    };
    // The null camera in the list has to be skipped. The relative name ends up under the player's
    // data folder, which is the fixture's temporary directory.
    CaptureCamera::CapturePNG({8, 8, 16, 8}, {cam, nullptr}, 24, "shot.png", cb);
    ASSERT_EQ(calls, 1);
    std::string file = ReadFile(tmp.path() / "shot.png");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(md5, qel::QELUtils::GetMd5Hash(file));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), file);
    Texture2D back("b", 1, 1);
    ASSERT_TRUE(back.LoadImage(file));
    EXPECT_EQ(back.width(), 16);
    // PNG is lossless, so the exact colour can be expected; for the JPG below only the size is
    // checked.
    EXPECT_EQ(back.GetPixel32(3, 3), (Color32{0, 255, 0, 255}));
    EXPECT_EQ(cam->targetTexture, nullptr);
    // Clipped to the screen; no callback still writes.
    CaptureCamera::CaptureJPG({40, 40, 100, 100}, {cam}, 24, "shot.jpg", nullptr);
    Texture2D jpg("j", 1, 1);
    ASSERT_TRUE(jpg.LoadImage(ReadFile(tmp.path() / "shot.jpg")));
    // From 40 to the edges of the 64 by 48 screen there are 24 by 8 pixels left.
    EXPECT_EQ(jpg.width(), 24);
    EXPECT_EQ(jpg.height(), 8);
    // A write that fails reports failure; a rectangle off the screen too.
    qeltest::ConsoleCapture console;
    // A directory already bearing the name makes the write fail. The callback must still run, with
    // an empty hash and no bytes, or a waiting caller would hang.
    std::filesystem::create_directories(tmp.path() / "dir.png");
    CaptureCamera::CapturePNG({0, 0, 4, 4}, {cam}, 24, "dir.png", cb);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(md5, "");
    EXPECT_FALSE(bytes);
    // The screen is 64 wide, so nothing remains after clipping. The callback count tells this
    // failure from the previous one, as both leave the hash empty.
    CaptureCamera::CapturePNG({500, 0, 4, 4}, {cam}, 24, "off.png", cb);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(md5, "");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "off.png"));
}

// ---- scene helpers ----

TEST_F(Scene, RotationTurnsAboutItsAxis) {
    auto* r = GameObject::Create("spin")->AddComponent<qel::Rotation>();
    r->axis = qel::RotationAxis::Y;
    // Ten steps of 0.1 make one second, in which the default speed turns 10 degrees.
    for (int i = 0; i < 10; ++i) player->Step(0.1);
    Vector3 v = r->transform()->rotation().Rotate({1, 0, 0});
    // A positive turn about y carries +x towards -z, hence the sign.
    float deg = std::atan2(-v.z, v.x) * 180.0f / 3.14159265f;
    EXPECT_NEAR(deg, 10.0f, 1e-3f);
    EXPECT_NEAR(v.y, 0.0f, 1e-6f);
    // A value outside the enum must leave the rotation as it was.
    r->axis = static_cast<qel::RotationAxis>(7);
    Quaternion before = r->transform()->rotation();
    player->Step(1);
    EXPECT_EQ(r->transform()->rotation(), before);
}

TEST_F(Scene, AnimationHelperSamplesOnlyWhileVisibleAndChangesClipsAtTheEnd) {
    auto* go = GameObject::Create("anim");
    auto* anim = go->AddComponent<Animation>();
    auto clip = std::make_shared<AnimationClip>("wave");
    clip->length = 1.0f;
    clip->curves.push_back({"", "localPosition.x", {{0, 0}, {1, 10}}});
    anim->AddClip(clip, "wave");
    auto* sr = go->AddComponent<SpriteRenderer>();
    sr->sprite =
        std::make_shared<Sprite>("s", White(), Rect{0, 0, 8, 8}, Vector2{0.5f, 0.5f}, Vector4{}, 10.0f);
    auto* helper = go->AddComponent<qel::AnimationHelper>();
    // A fixed seed keeps any random choice of the helper the same from run to run.
    helper->Seed(1);
    helper->Init(anim, {sr}, 10, false);
    int afterInit = anim->sampleCount();
    EXPECT_EQ(afterInit, 1);
    // No camera: never visible, nothing sampled, the clip still runs out.
    for (int i = 0; i < 20; ++i) player->Step(0.1);
    EXPECT_EQ(anim->sampleCount(), afterInit);
    EXPECT_LT(helper->time_, 1.0f);
    EXPECT_EQ(anim->clip, clip);
    auto* cam = GameObject::Create("cam")->AddComponent<Camera>();
    cam->transform()->SetPosition({0, 0, -10});
    cam->orthographic = true;
    // Visibility comes from rendering, so the frame that first draws the sprite comes before the
    // ones that sample.
    player->Step(0.1);  // renders: now visible
    player->Step(0.1);
    player->Step(0.1);
    EXPECT_GT(anim->sampleCount(), afterInit);
    EXPECT_GT(go->transform()->localPosition().x, 0.0f);
    // No clips: the helper removes itself.
    auto* empty = GameObject::Create("e")->AddComponent<Animation>();
    auto* h2 = empty->gameObject()->AddComponent<qel::AnimationHelper>();
    h2->Init(empty, {}, 15, false);
    EXPECT_TRUE(h2->IsDestroyed());
}

TEST_F(Scene, RendererPathNames) {
    auto* root = GameObject::Create("renderer_root");
    auto* house = GameObject::Create("house", root->transform());
    auto* roof = GameObject::Create("roof", house->transform());
    // The path starts below renderer_root and ends in a slash, the form in which SceneData lists
    // its names. Without such an ancestor it starts at the top object, as for "loose".
    EXPECT_EQ(SceneData::getRendererObjPathName(roof), "house/roof/");
    EXPECT_EQ(SceneData::getRendererObjPathName(house), "house/");
    EXPECT_EQ(SceneData::getRendererObjPathName(root), "");
    auto* loose = GameObject::Create("loose");
    EXPECT_EQ(SceneData::getRendererObjPathName(loose), "loose/");
}

TEST_F(Scene, LightMapSettingsRestoreEntriesAndSkipShortLists) {
    auto* scene = GameObject::Create("scene");
    auto* root = GameObject::Create("renderer_root", scene->transform());
    auto mk = [&](const char* name) {
        auto* go = GameObject::Create(name, root->transform());
        // The objects start inactive, so being active afterwards shows which entries were
        // restored.
        go->SetActive(false);
        return go->AddComponent<MeshRenderer>();
    };
    auto* a = mk("a");
    auto* b = mk("b");
    auto* c = mk("c");
    auto data = std::make_shared<SceneData>("data");
    data->rendererNames = {"a/", "b/", "c/"};
    // One index fewer than names and offsets: the third entry is incomplete and has to be skipped
    // as a whole. Likewise there are three far maps but one near map.
    data->lightmapIndexes = {0, 1};
    data->lightmapScaleOffsets = {{1, 1, 0, 0}, {0.5f, 0.5f, 0.25f, 0}, {2, 2, 2, 2}};
    data->lightmapFar = {White(), White(), White()};
    data->lightmapNear = {White()};
    data->ambientSkyColor = {0.1f, 0.2f, 0.3f, 1};
    data->mode = LightmapsMode::CombinedDirectional;
    auto* holder = GameObject::Create("holder", scene->transform());
    // Adding the component to an inactive object delays its enabling until sceneData is set; on an
    // active one it would start without data.
    holder->SetActive(false);
    auto* s = holder->AddComponent<SceneLightMapSetting>();
    s->sceneData = data;
    holder->SetActive(true);  // enabled while playing: loads
    ASSERT_EQ(LightmapSettings::lightmaps.size(), 3u);
    EXPECT_TRUE(LightmapSettings::lightmaps[0].lightmapDir);
    EXPECT_FALSE(LightmapSettings::lightmaps[2].lightmapDir);
    EXPECT_EQ(LightmapSettings::lightmapsMode, LightmapsMode::CombinedDirectional);
    EXPECT_EQ(RenderSettings::ambientSkyColor, (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(b->lightmapIndex, 1);
    EXPECT_EQ(b->lightmapScaleOffset, (Vector4{0.5f, 0.5f, 0.25f, 0}));
    EXPECT_TRUE(a->gameObject()->activeSelf());
    EXPECT_EQ(c->lightmapIndex, -1) << "no index for the third name";
    EXPECT_FALSE(c->gameObject()->activeSelf());
    // Destroying the component takes its lightmaps out of the global list again.
    Object::DestroyImmediate(holder);
    EXPECT_TRUE(LightmapSettings::lightmaps.empty());
    // Without renderer_root: the error, verbatim.
    qeltest::ConsoleCapture console;
    auto* lone = GameObject::Create("lone");
    auto* s2 = GameObject::Create("h", lone->transform())->AddComponent<SceneLightMapSetting>();
    s2->sceneData = data;
    s2->LoadSettings();
    EXPECT_TRUE(console.Contains("场景没有renderer_root根节点！"));
}

TEST_F(Scene, PathTweenMovesAndIsKilledWithItsWrapper) {
    auto* go = GameObject::Create("mover");
    auto* w = go->AddComponent<qel::DOPathWrapper>();
    w->DOPath({{10, 0, 0}, {10, 10, 0}}, 1.0f, PathType::Linear, PathMode::Full3D, 10, Color::white());
    w->SetLookAt(0.01f, Vector3{0, 0, 1}, Vector3{0, 1, 0});
    player->Step(0.25);
    Vector3 p = go->transform()->position();
    // The path runs from the origin over (10, 0, 0) to (10, 10, 0), 20 units in one second, so a
    // quarter of the time covers 5 units along x.
    EXPECT_NEAR(p.x, 5, 1e-4);
    Vector3 fwd = go->transform()->rotation().Rotate({0, 0, 1});
    EXPECT_NEAR(fwd.x, 1, 1e-3) << "looks ahead along +x";
    // With the first step this makes 1.25 seconds, past the end; the object has to stop exactly on
    // the last point.
    for (int i = 0; i < 4; ++i) player->Step(0.25);
    EXPECT_EQ(go->transform()->position(), (Vector3{10, 10, 0}));
    EXPECT_TRUE(w->TweenerCore->IsComplete());
    w->DOLocalPath({{0, 0, 0}}, 1.0f, PathType::CatmullRom, PathMode::Full3D, 10, Color::white());
    // A handle of its own, because the wrapper is destroyed before the tween's state is checked.
    auto t = w->TweenerCore;
    player->Step(0.5);
    Object::DestroyImmediate(w);
    EXPECT_FALSE(t->IsActive());
    EXPECT_FALSE(t->IsComplete()) << "killed without completing";
}

TEST_F(Scene, ParticleScalerScalesModulesAndChildPositions) {
    auto* root = GameObject::Create("fx");
    auto* ps = root->AddComponent<ParticleSystem>();
    auto* child = GameObject::Create("child", root->transform());
    child->transform()->SetLocalPosition({1, 2, 0});
    child->SetActive(false);
    auto* cps = child->AddComponent<ParticleSystem>();
    ps->main.startSize = MinMaxCurve(1.0f, 2.0f);
    ps->velocityOverLifetime.y = 3.0f;
    qel::Extensions::ParticleScalerOptions noShape;
    noShape.shape = false;
    // Works on children too, even the inactive one: sizes and speeds double, and so does the
    // child's local position, which keeps the effect in proportion.
    qel::Extensions::ParticleScaler::Scale(ps, 2, true, noShape);
    EXPECT_EQ(ps->main.startSize.constantMax, 4.0f);
    EXPECT_EQ(ps->main.startSpeed.constant, 10.0f);
    EXPECT_EQ(ps->velocityOverLifetime.y.constant, 6.0f);
    // The shape option was switched off, so the radius keeps its 1 until the next call halves it.
    EXPECT_EQ(ps->shape.radius, 1.0f);
    EXPECT_EQ(root->transform()->localPosition(), (Vector3{0, 0, 0}));
    EXPECT_EQ(cps->main.startSize.constant, 2.0f);
    EXPECT_EQ(child->transform()->localPosition(), (Vector3{2, 4, 0}));
    qel::Extensions::ParticleExtensions::Scale(ps, 0.5f, false);
    EXPECT_EQ(ps->shape.radius, 0.5f) << "default options include the shape";
    qel::Extensions::ParticleExtensions::ScaleByTransform(ps, 3, true);
    // This variant leaves the module values alone and scales the transform. The particle systems
    // need Hierarchy mode for that, or they would not follow a parent's scale.
    EXPECT_EQ(root->transform()->localScale(), (Vector3{3, 3, 3}));
    EXPECT_EQ(cps->main.scalingMode, ParticleSystemScalingMode::Hierarchy);
    MinMaxCurve curve(2.0f);
    qel::Extensions::ParticleCurveExtensions::Scale(curve, 4);
    EXPECT_EQ(curve.Evaluate(0), 8.0f);
}

TEST_F(Scene, ExtensionLookupsOnEachReceiver) {
    using namespace qel::Extensions;
    auto* root = GameObject::Create("root");
    auto* a = GameObject::Create("a", root->transform());
    auto* b = GameObject::Create("b", a->transform());
    b->AddComponent<SpriteRenderer>();
    // The same object seen as a plain Component, so the three receiver types can be compared on
    // one hierarchy.
    Component* comp = root->transform();
    EXPECT_EQ(GameObjectExtensions::NodeByName(root, "a/b"), b->transform());
    EXPECT_EQ(ComponentExtensions::NodeByName(comp, "a/x"), nullptr);
    EXPECT_EQ(TransformExtensions::ComponentByName(root->transform(), "a/b", "SpriteRenderer"),
              b->GetComponent<SpriteRenderer>());
    EXPECT_EQ(GameObjectExtensions::ComponentByName(root, "a/b", &MeshRenderer::StaticType()), nullptr);
    auto* cam = ComponentExtensions::AttachComponent(comp, &Camera::StaticType());
    // Attaching a type that is already there returns the existing component, as the count of one
    // confirms.
    EXPECT_EQ(GameObjectExtensions::AttachComponent(root, &Camera::StaticType()), cam);
    EXPECT_EQ(ComponentExtensions::ComponentsByName(comp, &Camera::StaticType()).size(), 1u);
    GameObjectExtensions::RemoveComponent(root, &Camera::StaticType());
    // Removal takes effect at the end of the frame, so the lookup has to wait for one step.
    player->Step(1.0 / 30);
    EXPECT_EQ(root->GetComponent<Camera>(), nullptr);
    TransformExtensions::SetLocalEulerAngles(a->transform(), 0, 90, 0);
    float ex, ey, ez;
    TransformExtensions::GetLocalEulerAngles(a->transform(), ex, ey, ez);
    EXPECT_EQ(ey, 90);
    GameObjectExtensions::SetLocalPosition(root, 1, 2, 3);
    ComponentExtensions::SetLocalScale(comp, 2, 2, 2);
    float px, py, pz;
    TransformExtensions::GetPosition(b->transform(), px, py, pz);
    // a and b sit at local zero, so b's world position is the root's, and the root's scale of 2
    // has no offset to stretch.
    EXPECT_EQ(px, 1);
    EXPECT_EQ(pz, 3);
    // Called on a component, it switches the object that owns it.
    ComponentExtensions::SetActive(b->GetComponent<SpriteRenderer>(), false);
    EXPECT_FALSE(b->activeSelf());
    (void)ex, (void)ez, (void)py;
}

TEST_F(Scene, QelUtilsConstructors) {
    auto m = qel::QELUtils::CreateMaterialWithShader(Shader::Find("UI/Default"));
    EXPECT_EQ(m->shaderName(), "UI/Default");
    auto* cam = qel::QELUtils::CreateCamera("UICam", "MainCamera");
    EXPECT_EQ(cam->gameObject()->name(), "UICam");
    EXPECT_EQ(Camera::main(), cam);
    auto t = qel::QELUtils::CreateTexture2D(4, 2, TextureFormat::RGB24, false);
    EXPECT_EQ(t->format(), TextureFormat::RGB24);
    // Pixels are kept at four bytes each even for RGB24: 4 * 2 * 4 = 32.
    EXPECT_EQ(t->pixels().size(), 32u);
}

}  // namespace
