// The result of a load of several objects: the objects, in bundle order, and
// the element type that was asked for.
#pragma once

#include <vector>

#include "engine/assets/asset.h"

class AssetArray : public engine::Object {
    ENGINE_OBJECT(AssetArray)
  public:
    AssetArray(const engine::TypeInfo& elementType, std::vector<engine::AssetPtr> items)
        : ElementType(&elementType), Items(std::move(items)) {}
    const engine::TypeInfo* ElementType;
    std::vector<engine::AssetPtr> Items;
};
