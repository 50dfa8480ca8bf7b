/*
 * Saves the screen image as numbered PNG files while the player runs. The constructor hooks the
 * end of the frame, OnFrame picks the frames that are due, and WriteScreen encodes and writes the
 * image. The hook captures this, so the object must outlive the hook calls.
 */
#include "engine/render/screenshots.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "engine/assets/png.h"
#include "engine/console.h"
#include "engine/player.h"
#include "engine/render/graphics.h"

namespace engine {

Screenshots::Screenshots(Player& player, std::string dir, int every) : dir_(std::move(dir)), every_(every) {
    // Without a hook OnFrame is not run, which keeps its modulo from dividing by zero.
    if (every_ <= 0) return;
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    player.AddHook(FramePhase::EndOfFrame, [this] { OnFrame(); });
}

bool Screenshots::WriteScreen(const std::string& path, std::string* error) {
    auto screen = Graphics::ScreenImage();
    std::string png = EncodePng(screen->width(), screen->height(), screen->pixels());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    // Closing flushes the buffer, so a late write error also shows in the test of out below.
    out.close();
    if (png.empty() || !out) {
        if (error) *error = png.empty() ? "cannot encode the screen image" : "cannot write " + path;
        return false;
    }
    return true;
}

void Screenshots::OnFrame() {
    int frame = Time::frameCount();
    // With every_ = 12 this passes frames 12, 24 and so on; frame 0 needs its own test because 0 %
    // 12 is 0.
    if (frame <= 0 || frame % every_ != 0) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", frame);
    std::string path = (std::filesystem::path(dir_) / name).string();
    std::string error;
    if (WriteScreen(path, &error)) {
        ++written_;
        std::cout << "qel-player: screenshot " << path << std::endl;
    } else {
        Console::LogError("screenshot failed: " + error);
    }
}

}  // namespace engine
