#pragma once

#include <cstdint>

// Where a resolved resource lies.
enum class PathType : int32_t {
    Invalid = 0,
    InApp = 1,   // among the packaged files
    InData = 2,  // in the persistent data directory
};
