// The run platforms the framework knows. Values are stable: scripts and
// stored settings compare them as numbers.
#pragma once

#include <cstdint>

#include "engine/device.h"

namespace qel {

enum class Platform : int32_t {
    UNKNOWN = 0,
    WIN_EDITOR = 1,
    WIN_PLAYER = 2,
    OSX_EDITOR = 3,
    OSX_PLAYER = 4,
    ANDROID_WIN = 5,
    IOS_WIN = 6,
    ANDROID_OSX = 7,
    IOS_OSX = 8,
    ANDROID = 9,
    IOS = 10,
    LINUX_PLAYER = 11,
};

// The run platform of an engine platform kind; UNKNOWN for kinds the
// framework does not run on (the caller decides whether that is fatal).
Platform PlatformOf(engine::RuntimePlatform p);

}  // namespace qel
