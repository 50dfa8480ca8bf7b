// Camera capture to PNG (render, read back, encode, MD5, write) against a
// direct libpng encode and write of the same 1280x720 pixels; above the
// ratio, territory tiles per second (add, render, remove).
// Last line: "capture: ratio=<CapturePNG / libpng encode + write>".
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>
#include "bench/common/Timing.h"

#include "engine/device.h"
#include "engine/player.h"
#include "engine/render/graphics.h"
#include "engine/render/sprite_renderer.h"
#include "render/CaptureCamera.h"
#include "render/TerritoryGenerator.h"

namespace {}  // namespace

// Runs two timings inside one engine session. The first fills a TerritoryGenerator with clones of
// a template object, renders its camera and removes the tiles again. The second captures a
// plain-coloured camera to a PNG and then has libpng write a buffer of the same colour. Both PNG
// files land in one temporary directory, which also serves as the player's persistent data path,
// so it is deleted only after their sizes have been printed. The final ratio comes from the second
// part alone.
int main() {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / "qel-bench-capture";
    fs::create_directories(dir);
    engine::PlayerConfig cfg;
    cfg.openPrefs = false;
    cfg.persistentDataPath = dir.string();
    engine::Player player(cfg);
    using namespace engine;

    // Territory: 2,000 tiles into a 1024x1024 texture.
    auto white = std::make_shared<Texture2D>("w", 16, 16, TextureFormat::RGBA32, false);
    // Fills all four channels with 255, giving an opaque white source image for the sprite.
    std::memset(white->mutablePixels().data(), 255, white->mutablePixels().size());
    auto* tmpl = GameObject::Create("Rhombus");
    tmpl->SetLayer(8);
    auto* child = GameObject::Create("renderer", tmpl->transform());
    child->SetLayer(8);
    child->AddComponent<SpriteRenderer>()->sprite =
        std::make_shared<Sprite>("r", white, Rect{0, 0, 16, 16}, Vector2{0.5f, 0.5f}, Vector4{}, 16.0f);
    // The template itself is switched off and serves only as the source object given to the
    // generator below.
    tmpl->SetActive(false);
    auto* host = GameObject::Create("Territory");
    host->transform()->SetPosition({0, 0, -10});
    auto* gen = host->AddComponent<TerritoryGenerator>();
    gen->TextureSize = {1024, 1024};
    gen->CameraSize = {32, 32};
    gen->RhombusPrimitive2 = tmpl;
    // The generator's sizes and template are assigned before this first frame, and the frame runs
    // outside the timing.
    player.Step(1.0 / 30);
    const int tiles = 2000;
    // Declared outside the timed lambda, so the storage grown in the first trial is reused:
    // clear() keeps the capacity.
    std::vector<int> ids;
    double tTiles = qelbench::MedianSeconds(
        [&] {
            // Lays the tiles out in rows of 60. Tile 0 lands at (-30, -16) and tile 1999 at (-11,
            // 17), since 1999 is 33 full rows plus 19.
            for (int i = 0; i < tiles; ++i)
                ids.push_back(
                    gen->AddRhombus({float(i % 60 - 30), float(i / 60 - 16), 0}, {1, 0, 0, 0.5f}, 1));
            gen->GetCamera()->Render();
            // Removal is part of the timed work and also takes out what this trial added, so tiles
            // do not pile up from one trial to the next.
            for (int id : ids) gen->RemoveRhombus(id);
            ids.clear();
        },
        5);
    std::printf("territory: %d tiles added, rendered into 1024x1024 and removed in %.2f ms: %.0f tiles/s\n",
                tiles, tTiles * 1e3, tiles / tTiles);

    // Capture against libpng.
    Screen::width = 1280;
    // The screen size matches the 1280x720 rectangle passed to CapturePNG.
    Screen::height = 720;
    auto* cam = GameObject::Create("cam")->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    // These components equal the bytes written into px below: 0.2 * 255 = 51, 0.4 * 255 = 102 and
    // 0.6 * 255 = 153. Change both together, or the two encoders no longer get the same colour.
    cam->backgroundColor = {0.2f, 0.4f, 0.6f, 1};
    double tCapture = qelbench::MedianSeconds(
        [&] {
            CaptureCamera::CapturePNG({0, 0, 1280, 720}, {cam}, 24, "capture.png", nullptr);
        },
        5);
    std::vector<uint8_t> px(1280 * 720 * 4);
    for (size_t i = 0; i < px.size(); i += 4) px[i] = 51, px[i + 1] = 102, px[i + 2] = 153, px[i + 3] = 255;
    std::string plain = (dir / "plain.png").string();
    double tPng = qelbench::MedianSeconds(
        [&] {
            png_image img;
            // libpng's simplified API expects a zeroed png_image with the version set before any
            // other use.
            std::memset(&img, 0, sizeof img);
            img.version = PNG_IMAGE_VERSION;
            img.width = 1280;
            img.height = 720;
            img.format = PNG_FORMAT_RGBA;
            // The first 0 keeps 8-bit samples as they are, and the second lets libpng work out the
            // row stride for tightly packed rows. There is no colour map, hence the null.
            png_image_write_to_file(&img, plain.c_str(), 0, px.data(), 0, nullptr);
        },
        5);
    std::printf("CapturePNG 1280x720: %.2f ms (%zu bytes)\n", tCapture * 1e3,
                static_cast<size_t>(fs::file_size(dir / "capture.png")));
    std::printf("libpng encode+write: %.2f ms (%zu bytes)\n", tPng * 1e3,
                static_cast<size_t>(fs::file_size(plain)));
    std::printf("capture: ratio=%.2f\n", tCapture / tPng);
    fs::remove_all(dir);
}
