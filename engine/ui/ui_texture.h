// A widget showing a whole texture (or a part of it by uv rectangle).
#pragma once

#include <memory>

#include "engine/ui/ui_widget.h"

namespace engine {

class UITexture : public UIWidget {
    ENGINE_OBJECT(UITexture)
  public:
    std::shared_ptr<Texture> texture;
    Rect uvRect{0, 0, 1, 1};  // origin bottom left

    void OnFill(UIGeometry& geometry) override;
    std::shared_ptr<Texture> mainTexture() const override { return texture; }
    void ApplyTemplateField(const std::string& field, const FieldValue& value) override;
};

}  // namespace engine
