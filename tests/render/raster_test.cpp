// The software rasteriser, cameras, renderers and kernels, against golden images.
#include <gtest/gtest.h>

#include <cstring>

#include "common/GoldenImage.h"
#include "engine/device.h"
#include "engine/player.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/mesh.h"
#include "engine/render/particle_system.h"
#include "engine/render/rasterizer.h"
#include "engine/render/sprite_renderer.h"

using namespace engine;

namespace {

const std::string kGolden = QEL_RENDER_GOLDEN_DIR;

// Texels where x + y is odd get a, the rest get b, so texel (0, 0) is always b.
std::shared_ptr<Texture2D> Checker(int n, Color32 a, Color32 b) {
    auto t = std::make_shared<Texture2D>("checker", n, n, TextureFormat::RGBA32, false);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) t->SetPixel32(x, y, ((x + y) & 1) ? a : b);
    return t;
}

// Texture v runs against y: v is 0 along the y + h edge and vMax along the y edge. A uMax or vMax
// above 1 tiles the texture only if the caller also sets repeat on the batch.
DrawBatch Quad(float x, float y, float w, float h, std::shared_ptr<Texture> tex,
               Color32 c = {255, 255, 255, 255}, float uMax = 1, float vMax = 1) {
    DrawBatch b;
    b.texture = std::move(tex);
    b.vertices = {{{x, y + h}, {0, 0}, c},
                  {{x + w, y + h}, {uMax, 0}, c},
                  {{x + w, y}, {uMax, vMax}, c},
                  {{x, y}, {0, vMax}, c}};
    // Both triangles use the diagonal from corner 0 to corner 2.
    b.indices = {0, 1, 2, 2, 3, 0};
    return b;
}

struct PlayerFixture : ::testing::Test {
    void SetUp() override {
        // The screen size is static state that outlives a test. It is set ahead of the player and
        // put back in TearDown, so later tests do not inherit 64 x 48.
        Screen::width = 64;
        Screen::height = 48;
        PlayerConfig cfg;
        cfg.openPrefs = false;
        player = std::make_unique<Player>(cfg);
    }
    void TearDown() override {
        player.reset();
        Screen::width = 1280;
        Screen::height = 720;
    }
    std::unique_ptr<Player> player;
};

}  // namespace

TEST(Rasterizer, DrawListOfTrianglesQuadsBlendingAndClips) {
    // Four bytes per pixel, rows packed without padding. The rasteriser gets only a pointer to
    // this buffer, so px has to outlive r.
    std::vector<uint8_t> px(64 * 64 * 4);
    Rasterizer r({px.data(), 64, 64});
    r.Clear({20, 20, 40, 255});
    DrawList list;
    // A vertex-coloured triangle.
    DrawBatch tri;
    tri.vertices = {{{2, 2}, {0, 0}, {255, 0, 0, 255}},
                    {{30, 6}, {0, 0}, {0, 255, 0, 255}},
                    {{8, 30}, {0, 0}, {0, 0, 255, 255}}};
    list.Add(tri);
    // Bilinear, repeating checker scaled up, half transparent, in front (later queue).
    auto checker = Checker(4, {255, 255, 255, 255}, {0, 0, 0, 255});
    // Two repeats of a 4-texel checker over 28 pixels give 3.5 pixels per texel, so bilinear
    // filtering has texel edges to smooth.
    DrawBatch q = Quad(34, 2, 28, 28, checker, {255, 255, 255, 128}, 2, 2);
    q.repeat = true;
    q.renderQueue = 3100;
    list.Add(q);
    // Point-sampled, with a soft clip over its right half.
    DrawBatch p = Quad(2, 34, 60, 28, checker);
    p.bilinear = false;
    // The clip spans x 20 to 60 inside a quad spanning 2 to 62, softened by 8 horizontally and not
    // at all vertically. The pixel at column 10, row 40 lies inside the quad but left of the clip,
    // so it must keep the clear colour's red of 20.
    p.clip = {true, {20, 34, 40, 28}, {8, 0}};
    list.Add(p);
    r.Draw(list);
    EXPECT_TRUE(qeltest::MatchesGolden(kGolden, "raster_basics", 64, 64, px));
    // Nothing left of the clip rectangle was written.
    EXPECT_EQ(px[(40 * 64 + 10) * 4], 20);
}

TEST(Rasterizer, SharedEdgesAreCoveredOnceAndBlendingIsStraightAlpha) {
    std::vector<uint8_t> px(8 * 8 * 4, 0);
    Rasterizer r({px.data(), 8, 8});
    // Two triangles of one quad, 50% white over transparent black: a shared
    // diagonal blended twice would show as a brighter line.
    DrawVertex v[4] = {{{0, 0}, {0, 0}, {255, 255, 255, 128}},
                       {{8, 0}, {0, 0}, {255, 255, 255, 128}},
                       {{8, 8}, {0, 0}, {255, 255, 255, 128}},
                       {{0, 8}, {0, 0}, {255, 255, 255, 128}}};
    RasterState s;
    // The shared diagonal runs from (0, 0) to (8, 8), exactly through the centres of eight pixels.
    // The fill rule must give each of those to one triangle only.
    r.DrawTriangle(v[0], v[1], v[2], s);
    r.DrawTriangle(v[2], v[3], v[0], s);
    for (int i = 0; i < 64; ++i) {
        // One blend over zero gives 128. A second would give about 128 + 128 x 127 / 255 = 192, so
        // a doubly covered pixel fails by a wide margin.
        EXPECT_EQ(px[i * 4 + 3], 128) << i;
        EXPECT_EQ(px[i * 4 + 0], 128) << i;  // src x a + dst x (1 - a)
    }
}

TEST_F(PlayerFixture, CameraDrawsSpritesInOrderWithCullingAndViewport) {
    auto* camGo = GameObject::Create("Cam");
    camGo->transform()->SetPosition({0, 0, -10});
    auto* cam = camGo->AddComponent<Camera>();
    cam->orthographic = true;
    // The size is half the view height: 4.8 units over 48 pixels. At 64 x 48 the view is 6.4 units
    // wide, so x runs from -3.2 to 3.2. An 8-texel sprite at 10 pixels per unit then maps one
    // texel to one pixel.
    cam->orthographicSize = 2.4f;  // 48 px tall: 10 px per unit
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {0, 0, 0.2f, 1};
    auto white = std::make_shared<Texture2D>("white", 8, 8, TextureFormat::RGBA32, false);
    std::memset(white->mutablePixels().data(), 255, white->mutablePixels().size());
    white->SetPixel32(0, 0, {0, 0, 0, 255});  // marks the sprite's top-left corner
    auto sprite =
        std::make_shared<Sprite>("s", white, Rect{0, 0, 8, 8}, Vector2{0.5f, 0.5f}, Vector4{}, 10.0f);
    auto make = [&](const char* name, Vector3 pos, Color c, int order, int layer) {
        auto* go = GameObject::Create(name);
        go->transform()->SetPosition(pos);
        go->SetLayer(layer);
        auto* sr = go->AddComponent<SpriteRenderer>();
        sr->sprite = sprite;
        sr->color = c;
        sr->sortingOrder = order;
        return sr;
    };
    auto* red = make("red", {-0.5f, 0, 0}, {1, 0, 0, 1}, 1, 0);
    make("green", {0.5f, 0.5f, 0}, {0, 1, 0, 0.5f}, 2, 0);  // above red by sorting order
    // This sprite stands well within the view, so only its layer can keep it from being drawn. The
    // next one is on a drawn layer but far outside the view, which tests culling by position
    // separately.
    auto* hidden = make("hidden", {1, -1, 0}, {1, 1, 0, 1}, 3, 5);
    auto* off = make("off", {50, 0, 0}, {1, 1, 1, 1}, 0, 0);
    cam->cullingMask = ~(1 << 5);
    // The frame has to run before the checks below, since it draws the screen image and settles
    // each renderer's visibility.
    player->Step(1.0 / 30);
    auto screen = Graphics::ScreenImage();
    EXPECT_TRUE(qeltest::MatchesGolden(kGolden, "camera_sprites", 64, 48, screen->pixels()));
    EXPECT_TRUE(red->isVisible());
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(off->isVisible());
    EXPECT_FALSE(cam->IsVisible({50, 0, 0}, {1, 1, 1}));
    // The second argument counts as half-sizes: the box starts at 3.5 - 0.5 = 3.0, inside the 3.2
    // edge. Read as full sizes it would start at 3.25 and be missed.
    EXPECT_TRUE(cam->IsVisible({3.5f, 0, 0}, {0.5f, 0.5f, 0.5f}));

    // A second camera of higher depth into the lower-left quarter, into a texture.
    auto rt = std::make_shared<RenderTexture>(32, 24, 24, RenderTextureFormat::ARGB32);
    auto* c2 = GameObject::Create("Cam2")->AddComponent<Camera>();
    c2->transform()->SetPosition({0, 0, -10});
    c2->orthographic = true;
    c2->orthographicSize = 2.4f;
    c2->depth = 5;
    c2->targetTexture = rt;
    c2->clearFlags = CameraClearFlags::SolidColor;
    c2->backgroundColor = {1, 1, 1, 1};
    // The viewport's origin is bottom-left while pixel row 0 is the top. On this 32 x 24 target
    // the rect covers columns 0 to 15 and rows 12 to 23, hence the probes at row 0 and row 23.
    c2->rect = {0, 0, 0.5f, 0.5f};
    auto cams = Camera::allCameras();
    ASSERT_EQ(cams.size(), 2u);
    EXPECT_EQ(cams[0], cam);
    c2->Render();
    auto& p = rt->pixels();
    EXPECT_EQ(p[0], 0) << "top-left is outside the viewport";
    size_t inside = ((23) * 32 + 1) * 4;
    EXPECT_EQ(p[inside], 255) << "bottom-left is cleared";
}

namespace {
// Appends a word to a shared string from each camera callback, so the order of calls can be
// compared as text. The hooks dereference log unchecked: it must be set before the camera renders,
// and the string must live through that render.
struct HookLog : MonoBehaviour {
    ENGINE_OBJECT(HookLog)
  public:
    std::string* log = nullptr;
    bool effect = false;
    void OnPreRender() override { *log += "pre "; }
    void OnPostRender() override { *log += "post "; }
    bool WantsRenderImage() const override { return effect; }
    void OnRenderImage(const std::shared_ptr<RenderTexture>& src,
                       const std::shared_ptr<RenderTexture>& dst) override {
        *log += "image ";
        Material inv("m", "Hidden/ColorAdjust");
        inv.SetFloat("_BlendColorB", 0.5f);
        // The hook itself has to fill dst; here that happens through this blit.
        Graphics::Blit(src, dst, &inv);
    }
};
ENGINE_DEFINE_TYPE(HookLog, MonoBehaviour)
}  // namespace

TEST_F(PlayerFixture, CameraHooksRunInOrderAndImageEffectsReachTheTarget) {
    std::string log;
    auto* go = GameObject::Create("Cam");
    auto* cam = go->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = {1, 1, 1, 1};
    auto rt = std::make_shared<RenderTexture>(8, 8, 24, RenderTextureFormat::ARGB32);
    cam->targetTexture = rt;
    auto* h = go->AddComponent<HookLog>();
    h->log = &log;
    // Makes WantsRenderImage return true, so the image step is expected between the pre and post
    // hooks.
    h->effect = true;
    cam->Render();
    EXPECT_EQ(log, "pre image post ");
    EXPECT_EQ(rt->pixels()[0], 128);  // white x 0.5 through the colour-blend kernel
    EXPECT_EQ(rt->pixels()[3], 255);
}

TEST(Blit, BlurPassesSpreadSymmetricallyAndKeepTheSum) {
    auto src = std::make_shared<Texture2D>("dot", 15, 15, TextureFormat::RGBA32, false);
    // Texel 7 is the exact middle of 15, leaving equal room on both sides for the symmetry checks.
    src->SetPixel32(7, 7, {255, 255, 255, 255});
    auto v = std::make_shared<RenderTexture>(15, 15, 0, RenderTextureFormat::ARGB32);
    auto hz = std::make_shared<RenderTexture>(15, 15, 0, RenderTextureFormat::ARGB32);
    Material m("blur", "Hidden/RapidBlurEffect");
    m.SetFloat("_DownSampleValue", 1.0f);
    Graphics::Blit(src, v, &m, 1);
    // Reads the first pass's output, so the two passes must run in this order to build up the full
    // two-axis blur.
    Graphics::Blit(v, hz, &m, 2);
    auto at = [&](int x, int y) { return hz->pixels()[(y * 15 + x) * 4]; };
    EXPECT_EQ(at(7, 6), at(7, 8));
    EXPECT_EQ(at(6, 7), at(8, 7));
    // Equal values across the two axes show that both passes use the same weights.
    EXPECT_EQ(at(6, 7), at(7, 6));
    EXPECT_GT(at(7, 7), at(6, 7));
    // Four texels from the dot must stay black, which limits each pass's reach to three.
    EXPECT_EQ(at(3, 7), 0);
    int sum = 0;
    for (int i = 0; i < 15 * 15; ++i) sum += hz->pixels()[i * 4];
    // Weights that add up to one keep the total at 255; the margin of 12 absorbs rounding to bytes
    // over two passes.
    EXPECT_NEAR(sum, 255, 12);
    // Down-sampling pass: half size, the average of four taps.
    auto flat = std::make_shared<Texture2D>("flat", 8, 8, TextureFormat::RGBA32, false);
    // Fills alpha as well as colour with 200, so an average of any four taps is 200 again.
    std::memset(flat->mutablePixels().data(), 200, flat->mutablePixels().size());
    auto half = std::make_shared<RenderTexture>(4, 4, 0, RenderTextureFormat::ARGB32);
    Graphics::Blit(flat, half, &m, 0);
    EXPECT_EQ(half->pixels()[0], 200);
}

TEST_F(PlayerFixture, ParticlesRepeatWithTheSameSeed) {
    // Each run builds a fresh object while those of earlier runs still exist, so equal results
    // also show that the random sequence belongs to the system and not to shared state.
    auto run = [](uint32_t seed) {
        auto* go = GameObject::Create("ps");
        auto* ps = go->AddComponent<ParticleSystem>();
        ps->randomSeed = seed;
        ps->main.startSpeed = MinMaxCurve(1.0f, 3.0f);
        ps->emission.rateOverTime = 30.0f;
        ps->Simulate(1.0f);
        std::vector<float> xs;
        // Folds three components into one number per particle; the unequal factors make it
        // unlikely that differences cancel out.
        for (auto& p : ps->particles()) xs.push_back(p.position.x + p.position.y * 7 + p.velocity.z * 13);
        return xs;
    };
    auto a = run(7), b = run(7), c = run(8);
    // 30 per second for one second gives 30, provided none expires within that time.
    EXPECT_EQ(a.size(), 30u);
    // Compares floats exactly and in order, so a repeat must match in every value and in particle
    // order.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}
