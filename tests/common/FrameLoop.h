// Drives a player until a condition holds, for tests whose work finishes on
// other threads (transfers, worker writes). Frames advance the simulated
// clock by 1/30 s; a short real sleep between them lets the other threads
// run. The real-time bound only keeps a broken test from hanging.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "engine/player.h"

namespace qeltest {

inline bool RunUntil(engine::Player& player, const std::function<bool()>& done, double realSeconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        player.Step(1.0 / 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs n frames with the same real pause between them.
inline void RunFramesSlowly(engine::Player& player, int n) {
    for (int i = 0; i < n; ++i) {
        player.Step(1.0 / 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace qeltest
