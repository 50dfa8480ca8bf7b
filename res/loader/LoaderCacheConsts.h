// Cache types that callers attach to loaders (the loading facade gives them
// their effect), and a memory bound that scripts read and may change.
#pragma once

#include <cstdint>

namespace qel {

struct LoaderCacheConsts {
    static constexpr int32_t AUTO = -1;
    static constexpr int32_t CACHE = 0;
    static constexpr int32_t NOCACHE = 1;
    static constexpr int32_t ALWAYS = 2;
    static constexpr int32_t SCENE_BASE = 3;
    static constexpr int32_t AUDIO = 4;
    static constexpr int32_t QUICK_GC = 100;
    // Megabytes; the framework itself does not read it.
    static inline int32_t LARGE_RAM_BOUND = 1500;
};

}  // namespace qel
