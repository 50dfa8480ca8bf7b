// Writes the screen image as PNG files every N frames ("frame_000012.png").
#pragma once

#include <cstdint>
#include <string>

namespace engine {

class Player;

class Screenshots {
  public:
    // Hooks the end of every frame of `player`; every `every` frames (> 0)
    // the screen image goes to `dir` (created when missing).
    Screenshots(Player& player, std::string dir, int every);
    int written() const { return written_; }
    // Writes the current screen image; false (and *error) on failure.
    static bool WriteScreen(const std::string& path, std::string* error = nullptr);

  private:
    void OnFrame();
    std::string dir_;
    int every_;
    int written_ = 0;
};

}  // namespace engine
