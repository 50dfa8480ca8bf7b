/*
 * Registers AssetArray with the engine's type system, as an engine::Object.
 */
#include "res/facade/AssetArray.h"

ENGINE_DEFINE_TYPE(AssetArray, engine::Object)
