// How a loader loads, and the registry pool it sits in.
#pragma once

#include <cstdint>

enum class LoaderMode : int32_t { Sync = 0, Async = 1 };

enum class Pool : int32_t { Cache = 0, Sync = 1, Async = 2 };
