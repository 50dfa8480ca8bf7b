// Apply of a 1024x1024 fog mask against a plain memcpy of the same bytes.
// Last line: "fog: ratio=<Apply / memcpy>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
#include "bench/common/Timing.h"

#include "engine/player.h"
#include "render/FastFogUploader.h"

namespace {
// Per call, the median over trials of `reps` calls.
template <class F>
double Best(F&& f, int reps) {
    return qelbench::MedianSeconds([&] {
               for (int i = 0; i < reps; ++i) f();
           }) /
           reps;
}
}  // namespace

int main() {
    engine::PlayerConfig cfg;
    cfg.openPrefs = false;
    engine::Player player(cfg);
    auto* fog = engine::GameObject::Create("fog")->AddComponent<FastFogUploader>();
    fog->InitNew(1024, 1024);
    fog->DrawCircles(std::vector<double>{512, 512}, std::vector<double>{100}, 255, 255, 255, 255);
    std::vector<uint8_t> dst(fog->raw.size());
    const int reps = 200;
    double ours = Best([&] { fog->Apply(); }, reps);
    double anchor = Best(
        [&] {
            std::memcpy(dst.data(), fog->raw.data(), dst.size());
            asm volatile("" : : "r"(dst.data()) : "memory");
        },
        reps);
    std::printf("fog Apply 1024x1024: %.1f us (uploads %d)\n", ours * 1e6, fog->Tex->uploadCount());
    std::printf("memcpy 4 MiB:        %.1f us\n", anchor * 1e6);
    std::printf("fog: ratio=%.2f\n", ours / anchor);
}
